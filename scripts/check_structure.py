#!/usr/bin/env python3
"""Checks the layers of a configured build tree.

    check_structure.py <build-dir>

Reads the target graph CMake writes with --graphviz and the targets' folders, sources and
include directories from CMake's file API (both made by scripts/check-structure.sh), and
fails when
  - the link graph has a cycle;
  - a target depends on a folder its layer may not use (the map in README.md);
  - a target outside tests/ takes anything from tests/ (a benchmark or fuzzer may take
    only the shared support under tests/support/);
  - a source file includes a header of a folder its layer may not use (every project
    include names its folder from the repository root).
"""
import json
import os
import re
import sys

# Who may link or include whom, by top folder (inside tecuma, by target: see LAYERS).
ALLOWED = {
    "platform": set(),
    "devapi": {"platform"},
    "devsim": {"platform", "devapi"},
    "tecuma": {"platform", "devapi"},
    "lumetra": {"platform", "devapi"},
    "packaging": {"platform", "devapi", "devsim", "tecuma", "lumetra"},
    "bench": {"platform", "devapi", "devsim", "tecuma", "lumetra", "tests/support"},
    "fuzz": {"platform", "devapi", "devsim", "tecuma", "lumetra", "tests/support"},
    "tests": {"platform", "devapi", "devsim", "tecuma", "lumetra", "tests"},
    "tests/support": {"platform", "devapi", "devsim", "tecuma", "lumetra"},
}
# Data every layer may build in (the pages' test data carried as resources), and the
# repository root, the one include root (what is included from it is checked per file).
SHARED = {"resources", "."}
PUBLIC_HEADERS = "devapi/include/"
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".def", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# The service tool's own layers, lowest first: a target may link only those below it.
LAYERS = ["tecuma_core", "tecuma_ui", "tecuma_pages", "tecuma_app", "tecuma"]


def area(path):
    """The layer a source-relative path belongs to ('tests/support' kept apart)."""
    parts = path.replace("\\", "/").split("/")
    if parts[0] == "tests" and len(parts) > 1 and parts[1] == "support":
        return "tests/support"
    return parts[0]


def may_use(user, used):
    if user == used or used in SHARED:
        return True
    allowed = ALLOWED.get(user)
    if allowed is None:
        return False
    return used in allowed or (used == "tests/support" and "tests" in allowed)


def inside(path, folder):
    return os.path.commonpath([os.path.abspath(path), folder]) == folder


def load_targets(build, source):
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index = max(f for f in os.listdir(reply) if f.startswith("index-"))
    with open(os.path.join(reply, index)) as f:
        codemodel = json.load(f)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, codemodel)) as f:
        model = json.load(f)
    targets = {}
    for ref in model["configurations"][0]["targets"]:
        with open(os.path.join(reply, ref["jsonFile"])) as f:
            t = json.load(f)
        folder = t["paths"]["source"]
        if folder.startswith(".."):
            continue
        includes = set()
        for group in t.get("compileGroups", []):
            for inc in group.get("includes", []):
                path = inc["path"]
                if inside(path, source) and not inside(path, build):
                    includes.add(os.path.relpath(path, source))
        # Generated files (moc, resources) live in the build tree and belong to no layer.
        sources = [s["path"] for s in t.get("sources", [])
                   if not inside(os.path.join(source, s["path"]), build)]
        targets[t["name"]] = {"folder": folder, "includes": includes, "sources": sources}
    return targets


def load_links(dot):
    names, edges = {}, []
    for line in open(dot):
        m = re.match(r'\s*"(node\d+)" \[ label = "([^"]+)"', line)
        if m:
            names[m.group(1)] = m.group(2)
            continue
        m = re.match(r'\s*"(node\d+)" -> "(node\d+)"', line)
        if m:
            edges.append((m.group(1), m.group(2)))
    links = {}
    for a, b in edges:
        links.setdefault(names[a], set()).add(names[b])
    return links


def include_faults(source):
    faults = []
    for top in sorted(ALLOWED):
        if "/" in top:
            continue
        for folder, _, names in os.walk(os.path.join(source, top)):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, source)
                user = area(rel)
                with open(path, errors="replace") as f:
                    for inc in INCLUDE.findall(f.read()):
                        if "/" not in inc:
                            # Only the device libraries' interface headers, which a program
                            # may take on their own, name their siblings bare.
                            if not rel.startswith(PUBLIC_HEADERS):
                                faults.append(f"{rel} includes \"{inc}\" without its folder")
                            continue
                        used = area(os.path.normpath(os.path.join(os.path.dirname(rel), inc))
                                    if inc.startswith(".") else inc)
                        if used in ALLOWED and not may_use(user, used):
                            faults.append(f"{rel} includes {inc}")
    return faults


def find_cycle(links):
    state, stack = {}, []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(links.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(links):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    build = os.path.abspath(sys.argv[1])
    source = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.getcwd()
    targets = load_targets(build, source)
    links = load_links(os.path.join(build, "graph", "targets.dot"))
    faults = []

    cycle = find_cycle(links)
    if cycle:
        faults.append("link cycle: " + " -> ".join(cycle))

    for name, t in sorted(targets.items()):
        user = area(t["folder"])
        for dep in sorted(links.get(name, ())):
            if dep in targets and not may_use(user, area(targets[dep]["folder"])):
                faults.append(f"{name} ({t['folder']}) links {dep} ({targets[dep]['folder']})")
            if name in LAYERS and dep in LAYERS and LAYERS.index(dep) > LAYERS.index(name):
                faults.append(f"{name} links {dep}, a layer above it")
        for inc in sorted(t["includes"]):
            if not may_use(user, area(inc)):
                faults.append(f"{name} ({t['folder']}) includes from {inc}")
        for src in t["sources"]:
            if not may_use(user, area(src)):
                faults.append(f"{name} ({t['folder']}) builds {src}")

    faults += include_faults(source)

    for fault in faults:
        print("structure:", fault)
    if faults:
        print(f"structure: {len(faults)} fault(s); the allowed layers are mapped in README.md")
        return 1
    print(f"structure: {len(targets)} targets, no cycle, every dependency within its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
