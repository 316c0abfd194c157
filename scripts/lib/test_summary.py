"""The summaries scripts/test prints after each test phase.

    test_summary.py ctest STATUS JUNIT SKIPS LOG SECONDS
    test_summary.py pytest STATUS LOG SECONDS

Each ends the phase's progress line with the counts, then prints one indented line per group of
skipped tests with their reason, and the output of whatever failed. Exits 1 when the phase failed.
"""

import collections
import re
import sys
import xml.etree.ElementTree as ElementTree

INDENT = "        "


def show(text):
    for line in text.rstrip("\n").splitlines():
        print(INDENT + "  " + line if line else "")


def gtest_failures(output):
    """A GoogleTest program's output without the cases that passed or skipped: what failed, and
    the case that was running when the program died."""
    lines = output.splitlines()
    ended = set()
    for line in lines:
        match = re.match(r"\[ +(OK|SKIPPED) \] (\S+) \(", line)
        if match:
            ended.add(match.group(2))
    kept = []
    for line in lines:
        match = re.match(r"\[ +(RUN|OK|SKIPPED) +\] (\S+)", line)
        if match and match.group(2) in ended:
            continue
        if re.match(r"\[(==========|----------)\] ", line) or re.match(r"Note: Google Test filter", line):
            continue
        kept.append(line)
    return "\n".join(kept)


def plural(n, word):
    return f"{n} {word}" if n == 1 else f"{n} {word}s"


def ctest(status, junit, skips, log, seconds):
    try:
        cases = ElementTree.parse(junit).getroot().findall("testcase")
    except (OSError, ElementTree.ParseError):
        cases = []
    if not cases:
        print("FAILED: no test ran")
        show(open(log, errors="replace").read())
        return 1

    # "<program>:<suite>\t<test>\t<reason>" per skipped GoogleTest case, grouped by suite and reason.
    reasons = collections.defaultdict(collections.Counter)
    with open(skips, errors="replace") as lines:
        for line in lines:
            parts = line.rstrip("\n").split("\t", 2)
            if len(parts) == 3:
                reasons[parts[0]][parts[2]] += 1

    # CTest's word for each failure ("Failed", "Exception: SegFault", "Timeout", ...).
    verdicts = {}
    for line in open(log, errors="replace"):
        match = re.search(r"Test +#\d+: (\S+) \.*\s*\*+(.+?)\s+[0-9.]+ sec", line)
        if match:
            verdicts[match.group(1)] = match.group(2).strip()

    passed, skipped, failed = [], [], []
    for case in cases:
        name = case.get("name")
        state = case.get("status")
        skip = case.find("skipped")
        if state == "run":
            passed.append(name)
        elif state == "notrun" and skip is not None and "SKIP_RETURN_CODE" in (skip.get("message") or ""):
            skipped.append(name)
        else:
            out = case.find("system-out")
            failed.append((name, out.text if out is not None and out.text else ""))

    programs = {case.get("name").split(":", 1)[0] for case in cases}
    print(f"{plural(len(cases), 'suite')} of {plural(len(programs), 'program')}: {len(passed)} passed, "
          f"{len(skipped)} skipped, {len(failed)} failed in {seconds} s")
    for name in skipped:
        for reason, n in sorted(reasons.get(name, {"no reason recorded": 0}).items()):
            count = f" ({plural(n, 'case')})" if n > 1 else ""
            print(f"{INDENT}skipped {name}{count}: {reason}")
    for name in passed:
        for reason, n in sorted(reasons.get(name, {}).items()):
            print(f"{INDENT}skipped {plural(n, 'case')} of {name}: {reason}")
    for name, output in failed:
        print(f"{INDENT}FAILED {name} ({verdicts.get(name, 'Failed')})")
        show(gtest_failures(output))
    if status != 0 and not failed:
        print(f"{INDENT}ctest exited with status {status}:")
        show(open(log, errors="replace").read())
        return 1
    return 1 if failed else 0


def pytest(status, log, seconds):
    text = open(log, errors="replace").read()
    lines = [line for line in text.splitlines() if line.strip()]
    counts = lines[-1].strip("= ") if lines else "no output"
    counts = re.sub(r" in [0-9.]+s( \([0-9:]+\))?$", "", counts)
    if status != 0:
        print(f"FAILED ({counts})")
        # Without the progress lines of dots.
        show("\n".join(line for line in text.splitlines() if not re.match(r"[.sxXFE]+ +\[ *\d+%\]$", line)))
        return 1
    print(f"{counts} in {seconds} s")
    for line in lines:
        match = re.match(r"SKIPPED \[(\d+)\] (.*)$", line)
        if match:
            n = int(match.group(1))
            count = f"{plural(n, 'case')} at " if n > 1 else ""
            print(f"{INDENT}skipped {count}{match.group(2)}")
    return 0


if __name__ == "__main__":
    kind, status, *rest = sys.argv[1:]
    run = ctest if kind == "ctest" else pytest
    sys.exit(run(int(status), *rest))
