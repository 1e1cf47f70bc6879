#!/bin/sh
# Builds the Release tree and runs the benchmarks, then sums them up against the goals:
#   - the block callback while relaying against its fair floor (copying the block into the
#     shared region, clearing it and the host's play-head call, which no relay can skip):
#     at most 1.25 times it at 64 and 512 samples, within noise of it (at most 1.05 times)
#     at 2048; the ratio to copy + clear alone is shown beside it, without a goal;
#   - a transport command reaches the standalone program within 1 ms at the 99th percentile,
#     and within 2 times the 99th percentile of a raw FIFO between two threads, measured in
#     the same run at the same pace;
#   - quorvia's own CPU use (scripts/reader_cpu.py): under 0.2 % of a core idle, under 2 %
#     while a relay streams 32-sample blocks at 48 kHz; 16-sample blocks shown without a goal.
# The idle callback is shown next to an empty call, without a goal.
#
#   scripts/bench.sh [--no-build] [BUILD_DIR] [-- extra QuorviaBench arguments...]
#
# QUORVIA_BENCH_CPU_SECONDS sets the CPU measurement's window (default 10 s each).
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
# whole run near a minute; the summary uses their medians. The repetitions of all benchmarks
# run interleaved in random order, so that a slow phase of the machine's clock or a burst of
# other work falls on a benchmark and its floors alike instead of on one of them.
results="$(cd "$build_dir" && pwd -P)/bench-results.json"
rm -f "$results"

"$bench" --benchmark_repetitions=5 --benchmark_min_time=0.5 --benchmark_enable_random_interleaving=true \
         --benchmark_report_aggregates_only=true \
         --benchmark_out="$results" --benchmark_out_format=json "$@" \
    || { echo "QuorviaBench failed" >&2; exit 2; }

# Outside QuorviaBench: the helper starts quorvia and relay-host in a namespace of its own. A
# failure shows up in the summary as a missing result.
cpu_results="$(cd "$build_dir" && pwd -P)/reader-cpu.json"
rm -f "$cpu_results"
python3 scripts/reader_cpu.py --build-dir "$build_dir" --seconds "${QUORVIA_BENCH_CPU_SECONDS:-10}" \
        --json "$cpu_results" >/dev/null || true

python3 - "$results" "$cpu_results" <<'PYTHON'
import json
import sys

with open (sys.argv[1]) as f:
    report = json.load (f)

try:
    with open (sys.argv[2]) as f:
        cpu = json.load (f)
except (OSError, ValueError):
    cpu = {}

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
print ("processBlock while relaying vs. its floors (CPU time, median of repetitions)")
print ("  fair floor = copy + clear + the play-head call; copy floor = copy + clear alone")
print (f"  {'samples':>7}  {'processBlock':>12}  {'fair floor':>10}  {'ratio':>6}  {'goal':>7}  {'':>4}  {'copy floor':>10}  {'ratio':>6}")

# At 2048 samples the fixed cost is a few percent of the copy: "within noise" there.
goals = { 64: 1.25, 512: 1.25, 2048: 1.05 }

for n, goal in goals.items():
    relaying = get (f"BM_ProcessBlockRelaying/{n}")
    fair = get (f"BM_RelayFairFloor/{n}")
    copy = get (f"BM_RelayCopyFloor/{n}")
    if relaying is None or fair is None or copy is None:
        continue
    ratio = relaying["_cpu_ns"] / fair["_cpu_ns"]
    print (f"  {n:>7}  {relaying['_cpu_ns']:>9.1f} ns  {fair['_cpu_ns']:>7.1f} ns  {ratio:>6.2f}  <= {goal:.2f}  {verdict (ratio <= goal)}"
           f"  {copy['_cpu_ns']:>7.1f} ns  {relaying['_cpu_ns'] / copy['_cpu_ns']:>6.2f}")

print()
print ("processBlock in Idle vs. an empty call (CPU time, 512 samples)")
idle = get ("BM_ProcessBlockIdle/512")
empty = get ("BM_EmptyCall/512")
if idle is not None and empty is not None:
    print (f"  idle {idle['_cpu_ns']:.1f} ns, empty {empty['_cpu_ns']:.1f} ns, "
           f"difference {idle['_cpu_ns'] - empty['_cpu_ns']:.1f} ns")

def latency_run (prefix):
    run = next ((r for n, r in runs.items() if n.startswith (prefix + "/")), None)
    if run is None or run.get ("error_occurred"):
        print (f"  {prefix}: no result" + (f" ({run.get('error_message')})" if run else ""))
        return None
    return run

def describe_latency (run):
    return (f"median {run['median_ms']:.3f} ms, p90 {run['p90_ms']:.3f} ms, "
            f"p99 {run['p99_ms']:.3f} ms, max {run['max_ms']:.3f} ms")

print()
print ("Command latency, block to quorvia's receipt over the pipe, vs. a raw FIFO between two threads")
latency = latency_run ("BM_CommandLatency")
fifo = latency_run ("BM_FifoLatencyFloor")
fifo_across = latency_run ("BM_FifoLatencyFloorAcrossProcesses")
missing = missing or latency is None or fifo is None

if latency is not None:
    p99 = latency["p99_ms"]
    print (f"  relay: {int (latency['received'])} of {int (latency['transitions'])} commands received")
    print (f"  relay: {describe_latency (latency)}")
    print (f"  p99 < 1 ms: {verdict (p99 < 1.0)}")

if fifo is not None:
    print (f"  FIFO floor: {int (fifo['received'])} time stamps, {describe_latency (fifo)}")

if latency is not None and fifo is not None:
    ratio = latency["p99_ms"] / fifo["p99_ms"] if fifo["p99_ms"] > 0 else float ("inf")
    print (f"  p99 relay / p99 FIFO floor = {ratio:.2f}, goal <= 2: {verdict (ratio <= 2.0)}")

# The relay's commands cross from the host's process to quorvia's; the same raw FIFO read by
# another process shows what that crossing costs by itself. Shown, not judged.
if fifo_across is not None:
    print (f"  FIFO floor, reader in another process: {describe_latency (fifo_across)}")
    if latency is not None and fifo_across["p99_ms"] > 0:
        print (f"  p99 relay / p99 FIFO floor across processes = {latency['p99_ms'] / fifo_across['p99_ms']:.2f}")

print()
print ("quorvia's CPU use over the window (% of one core; the scheduler's time summed over its threads)")
for name, label, goal in (("idle", "idle, nothing linked", 0.2),
                          ("block32", "relaying 32-sample blocks at 48 kHz", 2.0),
                          ("block16", "relaying 16-sample blocks at 48 kHz", None)):
    result = cpu.get (name)
    if result is None or "error" in result:
        reason = (result or cpu.get ("setup") or {}).get ("error", "the measurement did not run")
        print (f"  {label}: no result ({reason})")
        missing = True
        continue
    busiest = ", ".join (f"{thread} {share:.2f}" for thread, share in list (result.get ("threads", {}).items())[:2])
    figure = f"  {label}: {result['cpu_percent']:.2f} % over {result['seconds']:.1f} s" + (f" (busiest threads: {busiest})" if busiest else "")
    print (figure + (f", goal < {goal}: {verdict (result['cpu_percent'] < goal)}" if goal is not None else ", no goal"))

ctx = report.get ("context", {})
print()
print (f"Load average at start: {ctx.get ('load_avg')}")
print ("Overall: " + ("INCOMPLETE" if missing else "FAIL" if failed else "PASS"))
sys.exit (2 if missing else 1 if failed else 0)
PYTHON
