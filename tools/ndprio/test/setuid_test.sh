#!/usr/bin/env bash
# The installed tool on real processes: a set-user-id copy in a root-owned
# temporary tree, run by an unprivileged caller (setpriv) and by root, on
# stand-in editors started by the caller, by another user, from another file
# of the editor's name, from a copy the caller owns, and through links a
# caller makes to root-owned programs (the file itself, or its folder, a
# link in a tree the caller owns). Each row checks the
# scheduling of every stand-in thread, and that no other thread of the
# machine changed. Needs NDPRIO, FAKE_EDITOR and EXEC0; skips (77) with the
# reason when it cannot run here.
set -u
umask 022
export LC_ALL=C
skip() {
    echo "skipped: $*"
    exit 77
}
[ "$(id -u)" = 0 ] || skip "needs root to make a set-user-id copy"
grep -q '^NoNewPrivs:[[:space:]]*1' /proc/self/status && skip "no_new_privs is set: set-user-id has no effect"
for set in CapEff CapBnd; do
    caps=$(awk -v k="$set:" '$1 == k {print $2}' /proc/self/status)
    (((0x$caps >> 23) & 1)) || skip "CAP_SYS_NICE is missing ($set $caps)"
done
chrt -r 1 true 2>/dev/null || skip "round-robin scheduling is refused here (chrt -r 1 true fails)"

CALLER=65534
STRANGER=65533
T=$(mktemp -d /tmp/ndprio-suid-XXXXXX)
chmod 755 "$T"
PIDS=()
cleanup() {
    local p
    for p in "${PIDS[@]}"; do kill -KILL -- "-$p" 2>/dev/null; done
    rm -rf "$T"
}
trap cleanup EXIT
findmnt -no OPTIONS -T "$T" | tr , '\n' | grep -qx nosuid && skip "$T is on a nosuid file system"

mkdir -p "$T/bin" "$T/lumo/.system" "$T/elsewhere" "$T/mine/.system" "$T/out"
install -m 4755 -o 0 -g 0 "$NDPRIO" "$T/bin/ndprio"
install -m 0755 -o 0 -g 0 "$NDPRIO" "$T/bin/ndprio-plain"
install -m 0755 "$EXEC0" "$T/bin/exec0"
install -m 0755 "$FAKE_EDITOR" "$T/lumo/.system/ZeltoLumograph3.0"
install -m 0755 "$FAKE_EDITOR" "$T/elsewhere/ZeltoLumograph3.0"
install -m 0755 -o $CALLER -g $CALLER "$FAKE_EDITOR" "$T/mine/.system/ZeltoLumograph3.0"
chown -R $CALLER:$CALLER "$T/mine"
ln -s "$T/mine" "$T/mylink"
# Root-owned programs other than the editor (standing for an interpreter,
# say), which a caller reaches through links in a tree of its own: the
# kernel then shows the link's name as the command and the root-owned file
# as the executable.
mkdir -p "$T/rootprog" "$T/rootsys" "$T/linked/.system" "$T/syslinked"
install -m 0755 -o 0 -g 0 "$FAKE_EDITOR" "$T/rootprog/interpreter"
install -m 0755 -o 0 -g 0 "$FAKE_EDITOR" "$T/rootsys/ZeltoLumograph3.0"
ln -s "$T/rootprog/interpreter" "$T/linked/.system/ZeltoLumograph3.0"
ln -s "$T/rootsys" "$T/syslinked/.system"
chown -hR $CALLER:$CALLER "$T/linked" "$T/syslinked"
chmod 1777 "$T/out"

as() { # uid, command...
    local u=$1
    shift
    setpriv --reuid="$u" --regid="$u" --clear-groups "$@"
}

# Starts a stand-in as a user from a file; sets NAME_leader, NAME_child,
# NAME_grandchild to the pids.
start_editor() { # name, uid, file
    local name=$1 out="$T/out/$1.pids" i
    as "$2" "$3" >>"$out" &
    for i in $(seq 100); do
        [ "$(wc -l <"$out" 2>/dev/null)" = 3 ] && break
        sleep 0.05
    done
    local role pid
    while read -r role pid; do
        printf -v "${name}_${role}" %s "$pid"
        [ "$role" = leader ] && PIDS+=("$pid")
    done <"$out"
}
start_editor mine_run $CALLER "$T/lumo/.system/ZeltoLumograph3.0"
start_editor theirs $STRANGER "$T/lumo/.system/ZeltoLumograph3.0"
start_editor impostor $CALLER "$T/elsewhere/ZeltoLumograph3.0"
start_editor copy $CALLER "$T/mine/.system/ZeltoLumograph3.0"
start_editor linked $CALLER "$T/linked/.system/ZeltoLumograph3.0"
start_editor syslinked $CALLER "$T/syslinked/.system/ZeltoLumograph3.0"
FIXTURE="$mine_run_leader $mine_run_child $mine_run_grandchild $theirs_leader $theirs_child $theirs_grandchild
         $impostor_leader $impostor_child $impostor_grandchild $copy_leader $copy_child $copy_grandchild
         $linked_leader $linked_child $linked_grandchild $syslinked_leader $syslinked_child $syslinked_grandchild"
for p in $FIXTURE; do
    [ "$(cut -d' ' -f1 /proc/$p/stat)" = "$p" ] || { echo "stand-in $p did not start"; exit 1; }
done

fixture_tids() { local p; for p in $FIXTURE; do ls "/proc/$p/task"; done; }
policy() { chrt -p "$1" | sed -n 's/.*policy: //p;s/.*priority: //p' | paste -sd/; }
reset() { local t; for t in $(fixture_tids); do chrt -o -p 0 "$t"; done; }
# Every thread of the machine outside the stand-ins: tid policy priority.
others() { ps -eLo lwp=,cls=,rtprio= | awk -v skip=" $(fixture_tids | tr '\n' ' ') " 'index(skip, " " $1 " ") == 0' | sort; }

pass=0
fail=0
# row NAME RAISED-PIDS EXPECTED-STATUS STDERR-TEXT -- COMMAND...: runs the
# command and checks its status, its standard error, that exactly the
# threads of RAISED-PIDS are SCHED_RR 5 and that no other thread changed.
row() {
    local name=$1 raised=" $2 " status=$3 text=$4
    shift 5
    reset
    local before after got p t want problems=""
    before=$(others)
    "$@" >"$T/row.out" 2>"$T/row.err"
    got=$?
    after=$(others)
    [ "$got" = "$status" ] || problems+="exit $got, expected $status; "
    [ -z "$text" ] || grep -qF -- "$text" "$T/row.err" || problems+="no '$text' on standard error; "
    for p in $FIXTURE; do
        want=SCHED_OTHER/0
        [[ $raised == *" $p "* ]] && want=SCHED_RR/5
        for t in $(ls "/proc/$p/task"); do
            [ "$(policy "$t")" = "$want" ] || problems+="thread $t of $p is $(policy "$t"), expected $want; "
        done
    done
    # Threads that exist in both listings keep their scheduling.
    local changed
    changed=$(join <(echo "$before") <(echo "$after") | awk '$2 != $4 || $3 != $5')
    [ -z "$changed" ] || problems+="threads outside the stand-ins changed: $changed; "
    if [ -z "$problems" ]; then
        pass=$((pass + 1))
    else
        fail=$((fail + 1))
        echo "FAIL: $name: $problems"
        sed 's/^/    out: /' "$T/row.out"
        sed 's/^/    err: /' "$T/row.err"
    fi
}

LUMO="LUMOGRAPH_ROOT=$T/lumo"
ND="$T/bin/ndprio"
row "caller raises only its own editor's grandchild" "$mine_run_grandchild" 0 "" -- \
    as $CALLER env -i "$LUMO" LUMOGRAPH_NDPRI=35 "$ND" -v
grep -qx "$(printf '%5u: set priority 35' "$mine_run_grandchild")" "$T/row.out" &&
    grep -qx "$(printf '%5u: process group leader' "$mine_run_leader")" "$T/row.out" &&
    grep -qx "$(printf '%5u: looks like compute thread' "$mine_run_child")" "$T/row.out" ||
    { fail=$((fail + 1)); echo "FAIL: verbose lines of the caller's run"; cat "$T/row.out"; }
for prio in 29 40 35x 99999999999; do
    row "priority $prio" "" 255 "priority must be in the range [30, 39]." -- \
        as $CALLER env -i "$LUMO" LUMOGRAPH_NDPRI=$prio "$ND"
    row "priority $prio, verbose" "" 255 "priority must be in the range [30, 39]." -- \
        as $CALLER env -i "$LUMO" LUMOGRAPH_NDPRI=$prio "$ND" -v
done
row "the caller's own copy as the editor" "" 255 "Operation not permitted" -- \
    as $CALLER env -i LUMOGRAPH_ROOT="$T/mine" LUMOGRAPH_NDPRI=35 "$ND" -v
row "a link to the caller's own copy" "" 255 "Operation not permitted" -- \
    as $CALLER env -i LUMOGRAPH_ROOT="$T/mylink" LUMOGRAPH_NDPRI=35 "$ND" -v
row "the editor file a link to a root-owned program" "" 255 "Operation not permitted" -- \
    as $CALLER env -i LUMOGRAPH_ROOT="$T/linked" LUMOGRAPH_NDPRI=35 "$ND" -v
row "the editor's folder a link to a root-owned folder" "" 255 "Operation not permitted" -- \
    as $CALLER env -i LUMOGRAPH_ROOT="$T/syslinked" LUMOGRAPH_NDPRI=35 "$ND" -v
row "root raises every user's editor" "$mine_run_grandchild $theirs_grandchild" 0 "" -- \
    env -i "$LUMO" LUMOGRAPH_NDPRI=35 "$ND" -v
row "without set-user-id" "" 255 "must be root to run $T/bin/ndprio-plain" -- \
    as $CALLER env -i "$LUMO" LUMOGRAPH_NDPRI=35 "$T/bin/ndprio-plain" -v
row "argc 0" "$mine_run_grandchild" 0 "" -- \
    as $CALLER env -i "$LUMO" LUMOGRAPH_NDPRI=35 "$T/bin/exec0" "$ND"
row "argc 0 names the program ndprio" "" 255 "ndprio: priority must be in the range [30, 39]." -- \
    as $CALLER env -i "$LUMO" LUMOGRAPH_NDPRI=40 "$T/bin/exec0" "$ND"
row "no priority asked" "" 0 "" -- \
    as $CALLER env -i "$LUMO" "$ND" -v
row "closed standard descriptors" "$mine_run_grandchild" 0 "" -- \
    as $CALLER env -i "$LUMO" LUMOGRAPH_NDPRI=35 bash -c "exec 0<&- 1>&- 2>&-; exec '$ND' -v"

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
