#!/usr/bin/env python3
"""The layer check finds each include against the layers, and only those."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).resolve().parent / "check_includes.py"

FILES = {
    "lib/text.hpp": '#include <string>\n#include "lib/paths.hpp"\n',
    "lib/paths.hpp": '#include "platform/core/os_files.hpp"\n',  # up: lib -> platform/core
    "lib/json.hpp": '#include "commands/dispatcher.hpp"\n',  # up: lib -> commands (start-up pieces in lib)
    "platform/core/os_files.hpp": '#include "lib/text.hpp"\n',
    "platform/core/single_instance.cpp": '#include "app/setup.hpp"\n',  # up: platform/core -> app
    "storage/storage.cpp": '#include "s3/client.hpp"\n',  # sideways: storage -> s3
    "s3/client.hpp": '#include "platform/core/os_files.hpp"\n',
    "commands/files.cpp": '#include "storage/storage.hpp"\n#include "platform/gui/window_host.hpp"\n',  # up: -> gui
    "storage/storage.hpp": '#include "lib/text.hpp"\n',
    "platform/gui/window_host.hpp": '#include "commands/command_table.hpp"\n',  # up: gui -> commands
    "commands/command_table.hpp": '#include "lib/text.hpp"\n',
    "commands/dispatcher.hpp": '#include "lib/json.hpp"\n',
    "app/setup.hpp": '#include "commands/command_table.hpp"\n#include "platform/gui/window_host.hpp"\n',
    "app/generated.cpp": '#include "ui_assets_generated.hpp"\n',  # not in the tree: ignored
    "main.cpp": '#include "app/setup.hpp"\n',
}

EXPECTED = [
    "commands/files.cpp:2: commands includes platform/gui/window_host.hpp (platform/gui)",
    "lib/json.hpp:1: lib includes commands/dispatcher.hpp (commands)",
    "lib/paths.hpp:1: lib includes platform/core/os_files.hpp (platform/core)",
    "platform/core/single_instance.cpp:1: platform/core includes app/setup.hpp (app)",
    "platform/gui/window_host.hpp:1: platform/gui includes commands/command_table.hpp (commands)",
    "storage/storage.cpp:1: storage includes s3/client.hpp (s3)",
]


def main() -> int:
    with tempfile.TemporaryDirectory() as root:
        for name, text in FILES.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        run = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)
        found = run.stdout.splitlines()
        if run.returncode != 1 or found != EXPECTED:
            print(f"exit {run.returncode}; found:\n" + "\n".join(found), file=sys.stderr)
            return 1
        # The same tree without its wrong arrows passes.
        for name in ["lib/paths.hpp", "lib/json.hpp", "platform/core/single_instance.cpp", "storage/storage.cpp",
                     "commands/files.cpp", "platform/gui/window_host.hpp"]:
            pathlib.Path(root, name).write_text('#include "lib/text.hpp"\n', encoding="utf-8")
        run = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)
        if run.returncode != 0 or run.stdout:
            print(f"exit {run.returncode} on a clean tree:\n{run.stdout}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
