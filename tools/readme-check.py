#!/usr/bin/env python3
"""Keeps the README honest: everything it names must exist.

- Every repository path it names exists. A repository path starts with the name of a folder at the
  top of the repository and a "/" (tools/, tests/, shared/, .ci/run, ...): the folders are those
  found next to the README, less .git and less those the top .gitignore ignores, such as the build
  trees (build/bench/vyk_bench is not a repository path). A name met inside a longer one is none:
  addresses (https://host/tests/x), home paths (~/.vst3/...), $root/tools, build/plugins/... . Nor
  is a name without a "/", such as CMakeLists.txt, which cannot be told from a file named without
  its folder (PluginProcessor.h), or a path under a top folder that does not exist (a misspelt
  one). A command block right after a line that names a CMakeLists.txt
  (plugins/<name>/CMakeLists.txt) is that file's code: its paths are read from that file's folder,
  as CMake reads them. A <placeholder> or a * stands for any part of a name, and must match at
  least one file or folder.
- Every in-page link, [text](#anchor), names a heading of the README (a line starting with one to
  six "#" and a space) by GitHub's anchor: the heading's text (links reduced to their text) in lower
  case, every character but letters, digits, spaces, "-" and "_" dropped, spaces turned into "-";
  the second, third, ... heading of the same anchor gets -1, -2, ... . Headings in command blocks,
  and links in command blocks or backticks, are none.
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
import fnmatch
import glob
import json
import os
import re
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_products(source_root):
    """The products as the top CMakeLists.txt lists them in VYK_PRODUCTS."""
    with open(os.path.join(source_root, "CMakeLists.txt")) as f:
        m = re.search(r"set\(VYK_PRODUCTS([^)]*)\)", f.read())
    return m.group(1).split() if m else []


def ignored_at_top(source_root):
    """The top .gitignore's patterns that can name a folder at the top."""
    try:
        with open(os.path.join(source_root, ".gitignore")) as f:
            lines = f.read().splitlines()
    except OSError:
        return []
    patterns = []
    for line in lines:
        line = line.strip()
        if not line or line.startswith(("#", "!")):
            continue
        pattern = line.strip("/")
        if "/" not in pattern:
            patterns.append(pattern)
    return patterns


def top_folders(source_root):
    """The folders at the top of the repository: next to the README, less .git and the ignored."""
    ignored = ignored_at_top(source_root)
    folders = []
    for name in sorted(os.listdir(source_root)):
        if name == ".git" or not os.path.isdir(os.path.join(source_root, name)):
            continue
        if not any(fnmatch.fnmatchcase(name, pattern) for pattern in ignored):
            folders.append(name)
    return folders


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


def heading_anchors(text):
    """The anchors GitHub gives the headings of the text."""
    lines = text.split("\n")
    in_code = code_lines(lines)
    anchors, seen = set(), {}
    for i, line in enumerate(lines):
        m = re.match(r" {0,3}#{1,6}(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$", line)
        if i in in_code or not m:
            continue
        title = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", m.group(1) or "")
        anchor = re.sub(r"[^\w\- ]", "", title.strip().lower()).replace(" ", "-")
        count = seen.get(anchor, 0)
        seen[anchor] = count + 1
        anchors.add(anchor if count == 0 else "%s-%d" % (anchor, count))
    return anchors


def find_links(text):
    """Every in-page link in the text: (line number, anchor)."""
    lines = text.split("\n")
    in_code = code_lines(lines)
    links = []
    for i, line in enumerate(lines):
        if i in in_code:
            continue
        spans = inline_code_spans(line)
        for m in re.finditer(r"\]\(#([^)\s]*)\)", line):
            if not any(a < m.start() < b for a, b in spans):
                links.append((i + 1, m.group(1)))
    return links


def find_names(text, products, folders):
    """Every path, case and test name in the text: lists of (line number, name, marked)."""
    # With no folder at the top, nothing is a path.
    folder_names = "|".join(map(re.escape, folders)) or r"(?!)"
    path_pattern = re.compile(r"(?<![\w./~$-])((?:%s)/[\w.\-/<>*]*)" % folder_names)
    case_pattern = re.compile(r"(?<![\w/.-])((?:%s)[_0-9][\w]*(?:/[\w:.]+)*)" % "|".join(map(re.escape, products)))
    test_pattern = re.compile(r"(?<![\w/.-])([A-Z]\w*(?:/[A-Z]\w*)?\.[A-Z]\w*(?:/\w+)*)(?![\w(])")
    lines = text.split("\n")
    in_code = code_lines(lines)
    cmake_folders = cmake_block_folders(lines, in_code, path_pattern)
    found = {"paths": [], "cases": [], "tests": []}
    for i, line in enumerate(lines):
        spans = inline_code_spans(line)
        for kind, pattern in (("paths", path_pattern), ("cases", case_pattern), ("tests", test_pattern)):
            for m in pattern.finditer(line):
                name = m.group(1).rstrip(".,:;")
                if kind == "paths":
                    name = cmake_folders.get(i, "") + name
                marked = i in in_code or any(a < m.start(1) and m.end(1) < b for a, b in spans)
                found[kind].append((i + 1, name, marked))
    return found


def cmake_block_folders(lines, in_code, path_pattern):
    """By line of a command block that a line naming a CMakeLists.txt introduces: that file's
    folder, against which CMake reads the block's paths."""
    folders, folder = {}, ""
    for i, line in enumerate(lines):
        if i in in_code:
            if folder:
                folders[i] = folder
        elif line.strip():
            named = [m.group(1) for m in path_pattern.finditer(line) if m.group(1).endswith("/CMakeLists.txt")]
            folder = named[-1][:-len("CMakeLists.txt")] if named else ""
    return folders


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
    found = find_names(text, products, top_folders(source_root))
    found["links"] = find_links(text)
    problems = []
    for line, name, _ in found["paths"]:
        if not path_exists(source_root, name):
            problems.append("line %d: %s does not exist" % (line, name))
    anchors = heading_anchors(text)
    for line, anchor in found["links"]:
        if anchor not in anchors:
            problems.append("line %d: #%s names no heading of this page" % (line, anchor))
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
    print("%s names %d paths, %d in-page links, %d benchmark cases and %d tests"
          % (args.readme, counts["paths"], counts["links"], counts["cases"], counts["tests"]))
    if cases is None:
        print("benchmark cases not checked: this build has no vyk_bench")
    if tests is None:
        print("tests not checked: no ctest given")
    for problem in problems:
        print("%s: %s" % (args.readme, problem))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
