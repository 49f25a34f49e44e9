#!/usr/bin/env bash
# The privileged file-lock helper as root: its peak resident size and every library the dynamic
# loader mapped into it, for vexlan-helper (what pkexec runs; the app itself refuses the mode).
# One request locks and one unlocks a file of an unprivileged user ("nobody")
# in a temporary state folder, with PKEXEC_UID set as pkexec would. Goal: at most 15 MB and no
# GTK or WebKit among the helper's libraries.
# Usage: sudo bench/helper_memory.sh [build folder]   (needs root, python3 and a file system
# that keeps the immutable attribute for the temporary folder)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
[[ $(id -u) -eq 0 ]] || { echo "helper_memory: needs root" >&2; exit 1; }
exec python3 - "$BUILD" <<'PY'
import json, os, pwd, re, shutil, subprocess, sys, tempfile

build = sys.argv[1]
user = pwd.getpwnam("nobody")
work = tempfile.mkdtemp(prefix="vexlan-helper-bench-")
os.chmod(work, 0o755)

def owned(path, mode):
    os.chown(path, user.pw_uid, user.pw_gid)
    os.chmod(path, mode)

scratch = os.path.join(work, "scratch")
state = os.path.join(work, "state")
records = os.path.join(work, "records")
os.makedirs(scratch); owned(scratch, 0o700)
os.makedirs(os.path.join(state, "agents")); owned(state, 0o755); owned(os.path.join(state, "agents"), 0o755)
target = os.path.join(state, "agents", "SOUL.md")
with open(target, "w") as f:
    f.write("soul\n")
owned(target, 0o640)
count = 0

def run(program, operation):
    global count
    count += 1
    request = os.path.join(scratch, "vexlan-file-lock-request-1-%016x.json" % count)
    response = os.path.join(scratch, "vexlan-file-lock-response-1-%016x.json" % count)
    with open(request, "w") as f:
        json.dump({"operation": operation, "paths": [target], "response_path": response,
                   "request_username": "nobody", "state_dir": state}, f)
    owned(request, 0o600)
    trace = os.path.join(work, "ld-%d" % count)
    env = {"PATH": "/usr/bin:/bin", "PKEXEC_UID": str(user.pw_uid),
           "VEXLAN_FILE_LOCK_RECORD_DIR": records, "LD_DEBUG": "files", "LD_DEBUG_OUTPUT": trace}
    child = subprocess.Popen([program, "--vxn-privileged-file-lock-helper", request], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    libraries = set()
    for name in os.listdir(work):
        if name.startswith("ld-%d." % count):
            for line in open(os.path.join(work, name), errors="replace"):
                m = re.search(r"file=(\S+)\s+\[\d+\];\s+(?:needed|dynamically loaded) by", line)
                if m:
                    libraries.add(os.path.basename(m.group(1)))
    if child.returncode != 0:
        sys.exit("%s %s failed: %s" % (program, operation, err.decode(errors="replace")))
    os.unlink(response)
    return usage.ru_maxrss, sorted(libraries)

try:
    for label, program in (("vexlan-helper", os.path.join(build, "vexlan-helper")),):
        if not os.access(program, os.X_OK):
            print("%s: not built" % label)
            continue
        peak = 0
        libraries = set()
        for operation in ("lock", "unlock"):
            rss, libs = run(program, operation)
            peak = max(peak, rss)
            libraries.update(libs)
        window = [l for l in libraries if re.match(r"lib(gtk|gdk|webkit|javascriptcore|ayatana)", l)]
        print("%s: peak resident %.1f MB, %d libraries mapped, window libraries: %s"
              % (label, peak / 1024.0, len(libraries), ", ".join(window) if window else "none"))
        print("  " + " ".join(sorted(libraries)))
finally:
    subprocess.run(["chattr", "-i", target], stderr=subprocess.DEVNULL)
    shutil.rmtree(work, ignore_errors=True)
PY
