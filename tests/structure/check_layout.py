#!/usr/bin/python3
"""Checks the module layout: every `#include "<module>/..."` and every nv:: link in a module's
CMake file must follow the allowed dependency graph, and OS headers stay in src/platform.
Prints the allowed graph, then every violation; exits 1 when there is one."""
import os
import re
import sys

SRC = os.path.join(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."), "src")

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
    "controller": ["deck", "waveform", "yrp", "settings", "bus", "yrp_wire", "msg", "platform", "core"],
    "app": BASE + SERVICES + ["controller"],
}
for m in SERVICES:
    ALLOWED[m] = ["settings", "bus", "script_docs", "async", "yrp_wire", "msg", "platform", "core"]
# The shared-memory reader decodes the same YRP records as the network listener.
ALLOWED["local_yrp"] = ALLOWED["local_yrp"] + ["yrp"]
# The Lua source parser serves the script engine and the node graph.
ALLOWED["scripting"] = ALLOWED["scripting"] + ["lua_syntax"]
# The scripts' fuzzy helpers compare titles the way the setlist does.
ALLOWED["scripting"] = ALLOWED["scripting"] + ["project"]
ALLOWED["visual"] = ALLOWED["visual"] + ["lua_syntax"]
# The node editor drives the script editor window through the file tasks' editor port.
ALLOWED["node_editor"] = ALLOWED["node_editor"] + ["visual", "lua_syntax", "project"]
# The web server frames YRP data packets and writes the chat log as CSV.
ALLOWED["web"] = ALLOWED["web"] + ["yrp", "project"]
# The relay client frames YRP data packets.
ALLOWED["relay"] = ALLOWED["relay"] + ["yrp"]
# The waveform renderer reads the YRP beatgrid records it draws ticks from.
ALLOWED["waveform"] = ALLOWED["waveform"] + ["yrp"]
# The MCP tools edit the shared cue list and setlist they are handed at start.
ALLOWED["mcp"] = ALLOWED["mcp"] + ["project"]
# The Lua source parser sits below the script engine and the node graph: it needs only core.
ALLOWED["lua_syntax"] = ["core"]

# OS headers that only src/platform may include; socket headers are open to every module.
OS_HEADER = re.compile(r'#\s*include\s*<(fcntl\.h|unistd\.h|sys/[\w/]+\.h|semaphore\.h|signal\.h|csignal|dlfcn\.h)>')
SOCKET_HEADERS = {"sys/socket.h", "sys/un.h"}
PROJECT_INCLUDE = re.compile(r'#\s*include\s*"([a-z_]+)/')
ANY_INCLUDE = re.compile(r'#\s*include\s*[<"]([^>"]+)[>"]')
CMAKE_LINK = re.compile(r'\bnv::([a-z_]+)')


def module_files(module):
    root = os.path.join(SRC, module)
    for dirpath, _, files in os.walk(root):
        for name in sorted(files):
            yield os.path.join(dirpath, name)


def main():
    print("Allowed module dependencies (each module may also use itself):")
    for module in sorted(ALLOWED):
        print(f"  {module:12} -> {', '.join(ALLOWED[module]) or '(nothing)'}")
    problems = []
    modules = sorted(d for d in os.listdir(SRC) if os.path.isdir(os.path.join(SRC, d)))
    for module in modules:
        if module not in ALLOWED:
            problems.append(f"src/{module}: module not in the allowed graph")
            continue
        allowed = set(ALLOWED[module]) | {module}
        for path in module_files(module):
            rel = os.path.relpath(path, os.path.dirname(SRC))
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
                if m and m.group(1) in ALLOWED and m.group(1) not in allowed:
                    problems.append(f"{rel}:{n}: includes {m.group(1)}/, not allowed for {module}")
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
