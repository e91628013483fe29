#!/usr/bin/env python3
"""Keeps the README honest: everything it names must exist.

- Every path it names under tools/, bench/, cmake/, docs/ and plugins/ exists (a <placeholder> or
  a * stands for any part of a name, and must match at least one file or folder).
- Every benchmark case it names is one that vyk_bench lists: by its full name, or by the part
  before a "/" (Zandrel_EditorPoll for its three cases, Brisquel_StereoLookAhead for
  Brisquel_StereoLookAhead/min_time:2.000). A case name starts with a product's name and "_" or a
  digit.
- Every test it names is one that ctest lists. A test name is Suite.Name (GoogleTest's form, both
  parts starting with a capital), as ctest shows it.
- Case and test names stand in backticks or in a command block, so a reader sees them as names.

  tools/readme-check.py [--readme FILE] [--ctest CTEST --build-dir DIR] [--bench VYK_BENCH]
                        [--bench-products A,B]
Without --ctest the tests are not checked; without --bench the cases are not (a build without the
benchmark program, such as the sanitizer build). --bench-products: the products whose cases
vyk_bench was built with (VYK_BENCH_PRODUCTS), by default every product.
"""
import argparse
import glob
import json
import os
import re
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
path_folders = ("tools", "bench", "cmake", "docs", "plugins")


def read_products(source_root):
    """The products as the top CMakeLists.txt lists them in VYK_PRODUCTS."""
    with open(os.path.join(source_root, "CMakeLists.txt")) as f:
        m = re.search(r"set\(VYK_PRODUCTS([^)]*)\)", f.read())
    return m.group(1).split() if m else []


def code_lines(lines):
    """Indices of the lines of command blocks: fenced, or indented by four spaces or more."""
    result, fenced = set(), False
    for i, line in enumerate(lines):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            result.add(i)
        elif fenced or line.startswith("    "):
            result.add(i)
    return result


def inline_code_spans(line):
    return [(m.start(), m.end()) for m in re.finditer(r"`[^`]+`", line)]


def find_names(text, products):
    """Every path, case and test name in the text: lists of (line number, name, marked)."""
    path_pattern = re.compile(r"(?<![\w./~$-])((?:%s)/[\w.\-/<>*]*)" % "|".join(path_folders))
    case_pattern = re.compile(r"(?<![\w/.-])((?:%s)[_0-9][\w]*(?:/[\w:.]+)*)" % "|".join(map(re.escape, products)))
    test_pattern = re.compile(r"(?<![\w/.-])([A-Z]\w*(?:/[A-Z]\w*)?\.[A-Z]\w*(?:/\w+)*)(?![\w(])")
    lines = text.split("\n")
    in_code = code_lines(lines)
    found = {"paths": [], "cases": [], "tests": []}
    for i, line in enumerate(lines):
        spans = inline_code_spans(line)
        for kind, pattern in (("paths", path_pattern), ("cases", case_pattern), ("tests", test_pattern)):
            for m in pattern.finditer(line):
                name = m.group(1).rstrip(".,:;")
                marked = i in in_code or any(a < m.start(1) and m.end(1) < b for a, b in spans)
                found[kind].append((i + 1, name, marked))
    return found


def path_exists(source_root, name):
    pattern = re.sub(r"<[^>]*>", "*", name)
    matches = glob.glob(os.path.join(source_root, pattern))
    if pattern.endswith("/"):
        matches = [m for m in matches if os.path.isdir(m)]
    return bool(matches)


def case_listed(name, listed):
    return any(c == name or c.startswith(name + "/") for c in listed)


def check(text, source_root, products, listed_cases=None, bench_products=None, listed_tests=None):
    """The README's faults, one line each; listed_cases or listed_tests None: not checked."""
    found = find_names(text, products)
    problems = []
    for line, name, _ in found["paths"]:
        if not path_exists(source_root, name):
            problems.append("line %d: %s does not exist" % (line, name))
    for line, name, marked in found["cases"] + found["tests"]:
        if not marked:
            problems.append("line %d: %s is not in backticks" % (line, name))
    if listed_cases is not None:
        checked = bench_products if bench_products is not None else products
        for line, name, _ in found["cases"]:
            if any(name.startswith(p) for p in checked) and not case_listed(name, listed_cases):
                problems.append("line %d: vyk_bench lists no case %s" % (line, name))
    if listed_tests is not None:
        for line, name, _ in found["tests"]:
            if name not in listed_tests:
                problems.append("line %d: ctest lists no test %s" % (line, name))
    return problems, {kind: len(names) for kind, names in found.items()}


def list_cases(bench):
    out = subprocess.run([bench, "--benchmark_list_tests"], check=True, stdout=subprocess.PIPE, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def list_tests(ctest, build_dir):
    out = subprocess.run([ctest, "--show-only=json-v1"], cwd=build_dir, check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    return {t["name"] for t in json.loads(out).get("tests", [])}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--readme", default=os.path.join(root, "README.md"))
    parser.add_argument("--ctest")
    parser.add_argument("--build-dir")
    parser.add_argument("--bench")
    parser.add_argument("--bench-products")
    args = parser.parse_args()

    source_root = os.path.dirname(os.path.abspath(args.readme))
    with open(args.readme) as f:
        text = f.read()
    products = read_products(source_root)
    cases = list_cases(args.bench) if args.bench else None
    tests = list_tests(args.ctest, args.build_dir or ".") if args.ctest else None
    bench_products = [p for p in args.bench_products.split(",") if p] if args.bench_products is not None else None

    problems, counts = check(text, source_root, products, cases, bench_products, tests)
    print("%s names %d paths, %d benchmark cases and %d tests" % (args.readme, counts["paths"], counts["cases"],
                                                                   counts["tests"]))
    if cases is None:
        print("benchmark cases not checked: this build has no vyk_bench")
    if tests is None:
        print("tests not checked: no ctest given")
    for problem in problems:
        print("%s: %s" % (args.readme, problem))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
