# Shared by the whole-process benchmark scripts: wall-clock timing.
# Source it after setting RUNS.
now() { date +%s.%N; }
best() { # command...: the best wall time of RUNS runs, in seconds
    local best=999999 t0 t1 t
    for _ in $(seq "$RUNS"); do
        t0=$(now)
        "$@" >/dev/null 2>&1
        t1=$(now)
        t=$(echo "$t1 - $t0" | bc -l)
        best=$(echo "if ($t < $best) $t else $best" | bc -l)
    done
    printf '%.3f' "$best"
}
# best_wall_cpu FILE command...: "WALL CPU" in seconds, the shortest
# wall-clock time and the shortest user + system time of RUNS runs (the
# latter steadier on a machine shared with other work); FILE is scratch.
best_wall_cpu() {
    local scratch=$1 b=999 c=999
    shift
    for _ in $(seq "$RUNS"); do
        /usr/bin/time -o "$scratch" -f '%e %U %S' "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        read -r b c < <(awk -v b="$b" -v c="$c" '{ u = $2 + $3;
            printf "%s %s\n", ($1 < b) ? $1 : b, (u < c) ? u : c }' "$scratch")
    done
    echo "$b $c"
}
