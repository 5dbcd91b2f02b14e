#!/usr/bin/python3
"""Checks the module layout: every `#include "<module>/..."` and every nv:: link in a module's
CMake file must follow the allowed dependency graph, and OS headers stay in src/platform. The
modules are the folders of src/ and the windows' C++ in ui/.
Prints the allowed graph, then every violation; exits 1 when there is one."""
import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../..")
SRC = os.path.join(ROOT, "src")

# The layers every service stands on, lowest first. The wire formats, the runtime helpers and the
# script API's documentation sit beside the vocabulary, below the event bus.
BASE = ["core", "platform", "msg", "yrp_wire", "async", "script_docs", "bus", "settings"]
SERVICES = ["deck", "yrp", "local_yrp", "net", "showctl", "audio", "midi", "project", "lua_syntax", "scripting",
            "visual", "node_editor", "waveform", "link", "web", "relay", "mcp", "diag"]

# Each module may include itself and the modules listed here.
ALLOWED = {
    "core": [],
    "platform": ["core"],
    "msg": [],  # header-only vocabulary: std headers only
    "yrp_wire": ["msg", "core"],
    "async": ["msg", "platform", "core"],
    "script_docs": [],
    "bus": ["msg", "platform", "core"],
    "settings": ["bus", "msg", "platform", "core"],
    # The window side implements deck's view ports (header-only interfaces).
    "controller": ["deck", "settings", "bus", "yrp_wire", "msg", "platform", "core", "node_editor"],
    # The renderer's window side: the scene-graph item and the handlers over the windows' renderer
    # banks. It implements deck's waveform port, drives the windows' bridges and fills a deck's
    # cached cues from the YRP cue records.
    "waveform_quick": ["controller", "waveform", "deck", "yrp_wire", "settings", "platform", "core"],
    "app": BASE + SERVICES + ["controller", "waveform_quick"],
    # The windows' widgets and QML set-up: Qt only. What the program decides at start (how the
    # windows draw, what the environment says) is start-up's, in src/app.
    "ui": [],
}
# Modules outside src/, by their folder in the source tree.
OUTSIDE = {"ui": "ui"}
# Modules that live in a folder of another module; an include of the folder counts as theirs.
NESTED = {"waveform_quick": "waveform/quick"}
for m in SERVICES:
    ALLOWED[m] = ["settings", "bus", "script_docs", "async", "yrp_wire", "msg", "platform", "core"]
# The Lua source parser serves the script engine and the node graph.
ALLOWED["scripting"] = ALLOWED["scripting"] + ["lua_syntax"]
# The scripts' fuzzy helpers compare titles the way the setlist does.
ALLOWED["scripting"] = ALLOWED["scripting"] + ["project"]
ALLOWED["visual"] = ALLOWED["visual"] + ["lua_syntax"]
# The node editor drives the script editor window through the file tasks' editor port.
ALLOWED["node_editor"] = ALLOWED["node_editor"] + ["visual", "lua_syntax", "project"]
# The web server writes the chat log as CSV.
ALLOWED["web"] = ALLOWED["web"] + ["project"]
# The MCP tools edit the shared cue list and setlist they are handed at start.
ALLOWED["mcp"] = ALLOWED["mcp"] + ["project"]
# The Lua source parser sits below the script engine and the node graph: it needs only core.
ALLOWED["lua_syntax"] = ["core"]

# OS headers that only src/platform may include; socket headers are open to every module.
OS_HEADER = re.compile(r'#\s*include\s*<(fcntl\.h|unistd\.h|sys/[\w/]+\.h|semaphore\.h|signal\.h|csignal|dlfcn\.h)>')
SOCKET_HEADERS = {"sys/socket.h", "sys/un.h"}
PROJECT_INCLUDE = re.compile(r'#\s*include\s*"(([a-z_]+)/[^"]*)"')
ANY_INCLUDE = re.compile(r'#\s*include\s*[<"]([^>"]+)[>"]')
CMAKE_LINK = re.compile(r'\bnv::([a-z_]+)')


def module_files(module):
    root = os.path.join(ROOT, OUTSIDE[module]) if module in OUTSIDE else os.path.join(SRC, NESTED.get(module, module))
    nested_roots = {os.path.join(SRC, folder) for key, folder in NESTED.items() if key != module}
    for dirpath, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if os.path.join(dirpath, d) not in nested_roots)
        for name in sorted(files):
            yield os.path.join(dirpath, name)


def included_module(path, top):
    for key, folder in NESTED.items():
        if path.startswith(folder + "/"):
            return key
    return top


def main():
    print("Allowed module dependencies (each module may also use itself):")
    for module in sorted(ALLOWED):
        print(f"  {module:14} -> {', '.join(ALLOWED[module]) or '(nothing)'}")
    problems = []
    modules = sorted([d for d in os.listdir(SRC) if os.path.isdir(os.path.join(SRC, d))] +
                     [key for key, folder in NESTED.items() if os.path.isdir(os.path.join(SRC, folder))] +
                     [key for key, folder in OUTSIDE.items() if os.path.isdir(os.path.join(ROOT, folder))])
    for module in modules:
        if module not in ALLOWED:
            problems.append(f"src/{module}: module not in the allowed graph")
            continue
        allowed = set(ALLOWED[module]) | {module}
        for path in module_files(module):
            rel = os.path.relpath(path, ROOT)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if path.endswith("CMakeLists.txt"):
                for dep in CMAKE_LINK.findall(text):
                    if dep not in allowed:
                        problems.append(f"{rel}: links nv::{dep}, not allowed for {module}")
                continue
            if not path.endswith((".h", ".cpp")):
                continue
            for n, line in enumerate(text.splitlines(), 1):
                m = PROJECT_INCLUDE.match(line.strip())
                dep = included_module(m.group(1), m.group(2)) if m else None
                if dep in ALLOWED and dep not in allowed:
                    shown = NESTED.get(dep, dep)
                    problems.append(f"{rel}:{n}: includes {shown}/, not allowed for {module}")
                if module != "platform":
                    os_m = OS_HEADER.match(line.strip())
                    if os_m and os_m.group(1) not in SOCKET_HEADERS:
                        problems.append(f"{rel}:{n}: OS header <{os_m.group(1)}> outside src/platform")
                if module == "msg":
                    any_m = ANY_INCLUDE.match(line.strip())
                    header = any_m.group(1) if any_m else ""
                    is_std = line.strip().startswith("#include <") and "/" not in header and "." not in header
                    if any_m and not is_std and not header.startswith("msg/"):
                        problems.append(f"{rel}:{n}: msg includes {header}; it holds std-only vocabulary")
    if problems:
        print(f"\n{len(problems)} layout violation(s):")
        for p in problems:
            print("  " + p)
        return 1
    print("\nLayout OK.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
