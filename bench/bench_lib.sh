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
