#!/usr/bin/env python3
"""Writes docs/RELIABILITY.md from what the last test run recorded:

- build*/test-output/reliability/records.jsonl: one row per fault or bad input that a test
  tried (Tests/Support/Reliability.h), from every build that ran the tests;
- build/test-output/ctest-*.xml: the JUnit reports of the plain and sanitizer test runs;
- build-asan/fuzz-run/*/log.txt: the fuzzers' final statistics (scripts/fuzz.sh);
- build/test-output/reliability/soak.jsonl: one row per soak run (scripts/soak.py, run by hand).

    scripts/reliability.py [OUTPUT]     (default docs/RELIABILITY.md)

The tests themselves fail on what they must not lose; this only reports.
"""

import datetime
import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

BUILDS = {
    "build": "plain (Release, gcc)",
    "build-asan": "ASan + UBSan (clang)",
    "build-tsan": "TSan (clang 22)",
    "build-rtsan": "RTSan (clang 22)",
}

REPORTS = {
    "ctest-plain.xml": "plain (Release, gcc)",
    "ctest-asan.xml": "ASan + UBSan + fuzzing inputs (clang)",
    "ctest-tsan.xml": "TSan (clang 22)",
    "ctest-rtsan.xml": "RTSan (clang 22), block callback tests",
}


def read_records():
    rows = []
    for folder, label in BUILDS.items():
        path = ROOT / folder / "test-output" / "reliability" / "records.jsonl"
        if not path.is_file():
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if not line.strip():
                continue
            try:
                record = json.loads(line)
                rows.append({
                    "build": label,
                    "test": str(record.get("test", "")),
                    "fault": str(record["fault"]),
                    "tries": int(record["tries"]),
                    "held": str(record.get("held", "")),
                    "lost": int(record["lost"]),
                })
            except (ValueError, KeyError, TypeError) as error:
                print(f"{path}:{number}: unreadable record skipped ({error})", file=sys.stderr)
    return rows


def read_reports():
    runs = []
    for name, label in REPORTS.items():
        path = ROOT / "build" / "test-output" / name
        if not path.is_file():
            continue
        try:
            root = ElementTree.parse(path).getroot()
        except ElementTree.ParseError as error:
            print(f"{path}: unreadable report skipped ({error})", file=sys.stderr)
            continue
        suite = root if root.tag == "testsuite" else root.find("testsuite")
        if suite is None:
            continue
        tests = int(suite.get("tests", 0))
        failures = int(suite.get("failures", 0)) + int(suite.get("errors", 0))
        skipped = int(suite.get("skipped", suite.get("disabled", 0)))
        runs.append({
            "build": label,
            "tests": tests,
            "passed": tests - failures - skipped,
            "failed": failures,
            "skipped": skipped,
            "seconds": float(suite.get("time", 0.0)),
        })
    return runs


def read_fuzzing():
    results = []
    for log in sorted((ROOT / "build-asan" / "fuzz-run").glob("*/log.txt")):
        text = log.read_text(encoding="utf-8", errors="replace")

        def stat(name):
            found = re.findall(rf"^stat::{name}:\s*(\d+)", text, re.MULTILINE)
            return int(found[-1]) if found else None

        seconds = re.search(r"-max_total_time=(\d+)", text)
        problem = re.search(r"(ERROR: \w+: [^\n]*|fuzz check failed: [^\n]*|runtime error: [^\n]*)", text)
        results.append({
            "fuzzer": log.parent.name,
            "executions": stat("number_of_executed_units"),
            "per_second": stat("average_exec_per_sec"),
            "peak_rss_mb": stat("peak_rss_mb"),
            "result": problem.group(1) if problem else "no crash, leak, time-out or failed check",
        })
    return results


def read_soaks():
    path = ROOT / "build" / "test-output" / "reliability" / "soak.jsonl"
    soaks = []
    if not path.is_file():
        return soaks
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip():
            continue
        try:
            record = json.loads(line)
            rss = record.get("rssKb", {})
            soaks.append({
                "date": str(record.get("date", "")),
                "commit": str(record.get("commit", "")),
                "minutes": float(record["minutes"]),
                "seed": int(record["seed"]),
                "actions": int(record["actions"]),
                "breaks": int(record["breaks"]),
                "by_invariant": dict(record.get("breaksByInvariant", {})),
                "rss": [rss.get(key) for key in ("host_start", "host_end", "quorvia_start", "quorvia_end")],
            })
        except (ValueError, KeyError, TypeError) as error:
            print(f"{path}:{number}: unreadable soak record skipped ({error})", file=sys.stderr)
    return soaks


def cell(text):
    return str(text).replace("|", "\\|").replace("\n", " ")


def mib(kilobytes):
    return f"{kilobytes / 1024:.1f}" if kilobytes else "?"


def write(output, rows, runs, fuzzing, soaks):
    lines = [
        "# Reliability",
        "",
        f"Generated by `scripts/reliability.py` from the test run of "
        f"{datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d %H:%M UTC')} "
        f"on {os.cpu_count()} cores (`scripts/test.sh`, which `.ci/run` calls). Each row is written by the "
        "test that tried the fault; the goal for \"lost\" is 0 everywhere.",
        "",
        "## Faults and bad input",
        "",
    ]

    if rows:
        lines += ["| fault or bad input | tries | what held | lost | build | test |", "|---|---:|---|---:|---|---|"]
        for row in sorted(rows, key=lambda r: (r["fault"], r["build"])):
            lines.append(f"| {cell(row['fault'])} | {row['tries']} | {cell(row['held'])} | {row['lost']} | "
                         f"{cell(row['build'])} | `{cell(row['test'])}` |")
    else:
        lines.append("No records: the tests have not run.")

    lines += ["", "## Test runs", ""]

    if runs:
        lines += ["| build | tests | passed | failed | skipped | seconds |", "|---|---:|---:|---:|---:|---:|"]
        for run in runs:
            lines.append(f"| {cell(run['build'])} | {run['tests']} | {run['passed']} | {run['failed']} | "
                         f"{run['skipped']} | {run['seconds']:.0f} |")
        lines += ["", "Skipped tests need `relay-host`, which the thread and realtime sanitizer builds leave out."]
    else:
        lines.append("No test reports found.")

    lines += ["", "## Fuzzing (ASan + UBSan, libFuzzer)", ""]

    if fuzzing:
        lines += ["| fuzzer | executions | per second | peak RSS (MB) | result |", "|---|---:|---:|---:|---|"]
        for result in fuzzing:
            lines.append(f"| {result['fuzzer']} | {result['executions']} | {result['per_second']} | "
                         f"{result['peak_rss_mb']} | {cell(result['result'])} |")
        lines += ["", "Every earlier finding (`Fuzz/Findings`) and every seed also runs as a regular test of the "
                      "sanitizer build (`FuzzInputs.*`)."]
    else:
        lines.append("The fuzzers have not run.")

    lines += ["", "## Soak (real relay-host and quorvia, random user actions)", ""]

    if soaks:
        lines += ["| date | commit | minutes | seed | actions | invariant breaks | relay-host RSS (MiB) | quorvia RSS (MiB) |",
                  "|---|---|---:|---:|---:|---|---|---|"]
        for soak in soaks[-5:]:
            breaks = ", ".join(f"{name} {count}" for name, count in sorted(soak["by_invariant"].items()))
            host_start, host_end, quorvia_start, quorvia_end = soak["rss"]
            lines.append(f"| {cell(soak['date'])} | {cell(soak['commit'])} | {soak['minutes']:g} | {soak['seed']} | {soak['actions']} | "
                         f"{soak['breaks']}{' (' + cell(breaks) + ')' if breaks else ''} | "
                         f"{mib(host_start)} -> {mib(host_end)} | {mib(quorvia_start)} -> {mib(quorvia_end)} |")
        lines += ["", "Run by hand with `scripts/soak.py` (see docs/TESTING.md, Reliability); the last five runs are shown."]
    else:
        lines.append("No soak has run (`scripts/soak.py`).")

    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_text("\n".join(lines) + "\n", encoding="utf-8")


def main():
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "docs" / "RELIABILITY.md"
    rows, runs, fuzzing, soaks = read_records(), read_reports(), read_fuzzing(), read_soaks()
    write(output, rows, runs, fuzzing, soaks)

    lost = sum(row["lost"] for row in rows)
    print(f"== reliability: {len(rows)} records, {sum(r['tries'] for r in rows)} tries, {lost} lost -> {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
