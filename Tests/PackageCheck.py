#!/usr/bin/env python3
"""Makes the Debian package of a plain build, checks it with lintian, installs it into a
scratch root (never into the system), checks its files, lets Ardour's VST3 scanner and lv2ls
find the plug-in there, asks the installed modules which application they start, removes the
package again and checks that nothing of it is left. Exits 77 when the tools are missing.

    PackageCheck.py --build-dir BUILD --probe InstalledModuleProbe.py --version VERSION
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
ARDOUR_LIBS = "/usr/lib/ardour7"
VST3_SCANNER = os.path.join(ARDOUR_LIBS, "ardour-vst3-scanner")
LV2_URI = "https://quorvia.example/lv2/relay"

FILES = [
    "usr/bin/quorvia",
    "usr/lib/vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so",
    "usr/lib/lv2/Quorvia.lv2/libQuorvia.so",
    "usr/lib/lv2/Quorvia.lv2/manifest.ttl",
    "usr/share/applications/quorvia.desktop",
    "usr/share/icons/hicolor/scalable/apps/quorvia.svg",
    "usr/share/man/man1/quorvia.1.gz",
    "usr/share/doc/quorvia-relay/copyright",
    "usr/share/doc/quorvia-relay/changelog.gz",
]


def fail(message):
    print(f"FAILED: {message}", file=sys.stderr)
    sys.exit(1)


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        fail(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout + result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()

    missing = [tool for tool in ("cpack", "dpkg", "dpkg-deb", "dpkg-shlibdeps", "lintian", "help2man", "lv2ls")
               if shutil.which(tool) is None]
    if missing or not os.access(VST3_SCANNER, os.X_OK):
        print(f"skipped: missing {' '.join(missing) or VST3_SCANNER}")
        return SKIP

    scratch = os.path.join(os.path.abspath(args.build_dir), "test-output", "package-check")
    shutil.rmtree(scratch, ignore_errors=True)
    out = os.path.join(scratch, "out")
    root = os.path.join(scratch, "root")
    os.makedirs(out)

    run(["cpack", "-G", "DEB", "--config", os.path.join(args.build_dir, "CPackConfig.cmake"), "-B", out])
    package = os.path.join(out, f"quorvia-relay_{args.version}_amd64.deb")
    if not os.path.isfile(package):
        fail(f"no {os.path.basename(package)} in {out}: {os.listdir(out)}")

    control = run(["dpkg-deb", "--field", package, "Depends"])
    if "libc6" not in control:
        fail(f"the dependencies do not come from the libraries the binaries use: Depends: {control}")

    lintian = subprocess.run(["lintian", "--no-cfg", "--display-info", package], capture_output=True, text=True)
    print(lintian.stdout + lintian.stderr)
    errors = [line for line in lintian.stdout.splitlines() if line.startswith("E:")]
    if errors:
        fail("lintian reports errors:\n" + "\n".join(errors))

    # A root of its own: dpkg's database and every file the package brings stay inside it.
    admin = os.path.join(root, "var", "lib", "dpkg")
    for folder in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, folder))
    open(os.path.join(admin, "status"), "w").close()
    # The scratch root has none of the libraries the package depends on; they are the system's.
    dpkg = ["dpkg", f"--root={root}", "--force-depends", "--force-not-root", "--force-script-chrootless"]
    run(dpkg + ["--install", package])

    for path in FILES:
        if not os.path.isfile(os.path.join(root, path)):
            fail(f"the package installed no {path}")
    if not os.access(os.path.join(root, "usr/bin/quorvia"), os.X_OK):
        fail("usr/bin/quorvia is not executable")

    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, LD_LIBRARY_PATH=ARDOUR_LIBS)
        bundle = os.path.join(root, "usr/lib/vst3/Quorvia.vst3")
        scan = subprocess.run([VST3_SCANNER, "-f", bundle], env=env, capture_output=True, text=True, timeout=60)
        if scan.returncode != 0 or "Found Plugin: Quorvia" not in scan.stdout + scan.stderr:
            fail(f"Ardour's VST3 scanner did not find Quorvia in {bundle} ({scan.returncode}):\n{scan.stdout}{scan.stderr}")

    plugins = run(["lv2ls"], env=dict(os.environ, LV2_PATH=os.path.join(root, "usr/lib/lv2")))
    if LV2_URI not in plugins.split():
        fail(f"lv2ls does not list {LV2_URI} in {root}/usr/lib/lv2:\n{plugins}")

    env = {name: value for name, value in os.environ.items() if name != "QUORVIA_STANDALONE_PATH"}
    for module in ("usr/lib/vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", "usr/lib/lv2/Quorvia.lv2/libQuorvia.so"):
        answer = run([sys.executable, args.probe, os.path.join(root, module)], env=env).strip()
        if answer != os.path.join(root, "usr/bin/quorvia"):
            fail(f"{module} would start {answer}, not the package's quorvia")

    # The package installs to /usr whatever prefix the build was configured with: without its
    # quorvia a module still names the package's own, never another installation's.
    program = os.path.join(root, "usr/bin/quorvia")
    os.rename(program, program + ".moved")
    try:
        module = "usr/lib/vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so"
        answer = run([sys.executable, args.probe, os.path.join(root, module)], env=env).strip()
    finally:
        os.rename(program + ".moved", program)
    if answer != program:
        fail(f"{module} without the package's quorvia would start {answer}, not {program}")

    run(dpkg + ["--remove", "quorvia-relay"])
    left = [path for path in glob.glob(os.path.join(root, "**"), recursive=True)
            if os.path.isfile(path) and not path.startswith(admin)]
    if left:
        fail("left after removing the package:\n" + "\n".join(left))

    print(f"{os.path.basename(package)}: lintian without errors, installed into {root}, found by both scanners, removed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
