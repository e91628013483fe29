#!/usr/bin/env python3
"""Circles in the include structure of the project's own code.

A file and its header (X.cpp with X.h) count as one part; a part depends on every part whose
header it includes. Prints each circle of parts (a strongly connected set of more than one part)
and exits with 1 when any circle other than a product's processor with its own editor stands.
  tools/include-cycles.py [--graph]     (--graph also prints every part's dependencies)
"""
import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
folders = ["shared", "plugins"]
include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)

files = []
for folder in folders:
    for dirpath, _, names in os.walk(os.path.join(root, folder)):
        if "/tests" in dirpath or "/bench" in dirpath:
            continue
        files += [os.path.join(dirpath, n) for n in names if n.endswith((".h", ".cpp", ".inc"))]

def part(path):
    return os.path.splitext(os.path.relpath(path, root))[0]

headers = {os.path.relpath(f, root): f for f in files if f.endswith(".h")}

def resolve(source, name):
    for base in (os.path.dirname(source), os.path.join(root, "shared")):
        candidate = os.path.relpath(os.path.normpath(os.path.join(base, name)), root)
        if candidate in headers:
            return candidate
    return None

graph = {}
for f in files:
    deps = graph.setdefault(part(f), set())
    with open(f, encoding="utf-8", errors="replace") as text:
        for name in include.findall(text.read()):
            target = resolve(f, name)
            if target is not None and part(target) != part(f):
                deps.add(part(target))

# Tarjan's strongly connected components.
index, low, stack, on_stack, circles = {}, {}, [], set(), []
def visit(v, counter=[0]):
    index[v] = low[v] = counter[0]
    counter[0] += 1
    stack.append(v)
    on_stack.add(v)
    for w in sorted(graph.get(v, ())):
        if w not in index:
            visit(w)
            low[v] = min(low[v], low[w])
        elif w in on_stack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        component = []
        while True:
            w = stack.pop()
            on_stack.discard(w)
            component.append(w)
            if w == v:
                break
        if len(component) > 1:
            circles.append(sorted(component))

sys.setrecursionlimit(10000)
for v in sorted(graph):
    if v not in index:
        visit(v)

if "--graph" in sys.argv:
    for v in sorted(graph):
        print("%s -> %s" % (v, ", ".join(sorted(graph[v])) or "-"))

def allowed(circle):
    folders = {os.path.dirname(p) for p in circle}
    names = {os.path.basename(p) for p in circle}
    return len(folders) == 1 and names == {"PluginProcessor", "PluginEditor"}

bad = [c for c in circles if not allowed(c)]
for c in circles:
    print("%s circle: %s" % ("allowed" if allowed(c) else "UNWANTED", " <-> ".join(c)))
print("%d parts, %d circles, %d unwanted" % (len(graph), len(circles), len(bad)))
sys.exit(1 if bad else 0)
