#!/bin/sh
# Builds the Release tree and runs the benchmarks, then sums them up against the goals:
#   - the block callback while relaying costs at most 1.25 times copying the block into
#     the shared region and clearing it (64, 512 and 2048 samples);
#   - a transport command reaches the standalone program within 1 ms at the 99th percentile.
# The idle callback is shown next to an empty call, without a goal.
#
#   scripts/bench.sh [--no-build] [BUILD_DIR] [-- extra QuorviaBench arguments...]
#
# Exits 0 when every goal is met, 1 when one is missed, 2 when the benchmarks did not run.
# Ratios use CPU time, which other work on the machine inflates less than wall time.
set -eu
cd "$(dirname "$0")/.."

build=1
build_dir=build

while [ "$#" -gt 0 ]; do
    case "$1" in
        --no-build) build=0 ;;
        --) shift; break ;;
        -*) echo "usage: $0 [--no-build] [BUILD_DIR] [-- QuorviaBench arguments...]" >&2; exit 2 ;;
        *) build_dir="$1" ;;
    esac
    shift
done

if [ "$build" -eq 1 ]; then
    CMAKE_BUILD_TYPE=Release ./scripts/build.sh "$build_dir"
fi

bench="$build_dir/Bench/QuorviaBench"
[ -x "$bench" ] || { echo "no $bench: was Google Benchmark (libbenchmark-dev) found when configuring?" >&2; exit 2; }

# QuorviaBench isolates itself with a private /tmp (scripts/isolate.sh), so the results go
# to the build folder, which stays visible. Five repetitions of half a second each keep the
# whole run near a minute; the summary uses their medians.
results="$(cd "$build_dir" && pwd -P)/bench-results.json"
rm -f "$results"

"$bench" --benchmark_repetitions=5 --benchmark_min_time=0.5 \
         --benchmark_report_aggregates_only=true \
         --benchmark_out="$results" --benchmark_out_format=json "$@" \
    || { echo "QuorviaBench failed" >&2; exit 2; }

python3 - "$results" <<'PYTHON'
import json
import sys

with open (sys.argv[1]) as f:
    report = json.load (f)

to_ns = { "ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9 }
runs = {}

for b in report["benchmarks"]:
    name = b.get ("run_name", b["name"])
    kind = b.get ("aggregate_name")

    # The median of the repetitions, or the single run of a benchmark repeated once.
    if kind not in (None, "median"):
        continue
    if kind is None and name in runs:
        continue

    b["_cpu_ns"] = b["cpu_time"] * to_ns[b["time_unit"]]
    b["_real_ns"] = b["real_time"] * to_ns[b["time_unit"]]
    runs[name] = b

failed = False
missing = False

def get (name):
    global missing
    run = runs.get (name)
    if run is None or run.get ("error_occurred"):
        print (f"  {name}: no result" + (f" ({run.get('error_message')})" if run else ""))
        missing = True
        return None
    return run

def verdict (ok):
    global failed
    failed = failed or not ok
    return "PASS" if ok else "FAIL"

print()
print ("processBlock while relaying vs. copy + clear floor (CPU time, median of repetitions)")
print (f"  {'samples':>7}  {'processBlock':>12}  {'floor':>9}  {'ratio':>6}  goal <= 1.25")

for n in (64, 512, 2048):
    relaying = get (f"BM_ProcessBlockRelaying/{n}")
    floor = get (f"BM_RelayCopyFloor/{n}")
    if relaying is None or floor is None:
        continue
    ratio = relaying["_cpu_ns"] / floor["_cpu_ns"]
    print (f"  {n:>7}  {relaying['_cpu_ns']:>9.1f} ns  {floor['_cpu_ns']:>6.1f} ns  {ratio:>6.2f}  {verdict (ratio <= 1.25)}")

print()
print ("processBlock in Idle vs. an empty call (CPU time, 512 samples)")
idle = get ("BM_ProcessBlockIdle/512")
empty = get ("BM_EmptyCall/512")
if idle is not None and empty is not None:
    print (f"  idle {idle['_cpu_ns']:.1f} ns, empty {empty['_cpu_ns']:.1f} ns, "
           f"difference {idle['_cpu_ns'] - empty['_cpu_ns']:.1f} ns")

print()
print ("Command latency, block to quorvia's receipt over the pipe")
latency = next ((r for n, r in runs.items() if n.startswith ("BM_CommandLatency")), None)
if latency is None or latency.get ("error_occurred"):
    print ("  no result" + (f" ({latency.get('error_message')})" if latency else ""))
    missing = True
else:
    p99 = latency["p99_ms"]
    print (f"  {int (latency['received'])} of {int (latency['transitions'])} commands received")
    print (f"  median {latency['median_ms']:.3f} ms, p90 {latency['p90_ms']:.3f} ms, "
           f"p99 {p99:.3f} ms, max {latency['max_ms']:.3f} ms")
    print (f"  p99 < 1 ms: {verdict (p99 < 1.0)}")

ctx = report.get ("context", {})
print()
print (f"Load average at start: {ctx.get ('load_avg')}")
print ("Overall: " + ("INCOMPLETE" if missing else "FAIL" if failed else "PASS"))
sys.exit (2 if missing else 1 if failed else 0)
PYTHON
