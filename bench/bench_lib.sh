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
# pair LABEL OURS... -- PEER...: RUNS runs of each, alternated; prints the
# best wall-clock and user + system times and their ratios (peer / ours).
pair() {
    local label=$1 scratch ob=999 oc=999 gb=999 gc=999 b c keep=$RUNS
    shift
    scratch=$(mktemp)
    local ours=() peer=()
    while [ "$1" != "--" ]; do ours+=("$1"); shift; done
    shift
    peer=("$@")
    RUNS=1
    for _ in $(seq "$keep"); do
        read -r b c < <(best_wall_cpu "$scratch" "${ours[@]}")
        ob=$(echo "if ($b < $ob) $b else $ob" | bc -l)
        oc=$(echo "if ($c < $oc) $c else $oc" | bc -l)
        read -r b c < <(best_wall_cpu "$scratch" "${peer[@]}")
        gb=$(echo "if ($b < $gb) $b else $gb" | bc -l)
        gc=$(echo "if ($c < $gc) $c else $gc" | bc -l)
    done
    RUNS=$keep
    rm -f "$scratch"
    printf '%s plughost %.2fs (cpu %.2fs)  gs %.2fs (cpu %.2fs)  ratio %.2f (cpu %.2f)\n' "$label" "$ob" "$oc" \
        "$gb" "$gc" "$(echo "$gb / $ob" | bc -l)" "$(echo "$gc / $oc" | bc -l)"
}
# parser_bench_setup PLUGHOST [RUNS], for the parser benches: P the plughost
# given, RUNS (default 3), its build's modules unless PLUGHOST_PLUGINS says
# otherwise, and a scratch folder W (removed at exit) made current.
parser_bench_setup() {
    P=$(readlink -f "${1:?usage: $(basename "$0") RELEASE_PLUGHOST [RUNS]}")
    RUNS=${2:-3}
    export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$(dirname "$(dirname "$P")")/plugins}
    W=$(mktemp -d)
    trap 'rm -rf "$W"' EXIT
    cd "$W"
}
