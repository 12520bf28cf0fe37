"""Properties of the built branchbench_gui executable.

    gui_exe_check.py --objdump TOOL [--windres TOOL --architecture ARCH] EXE

Always: the drawing's cell stores are still in the plain (untraced) walk.
With --windres (the Windows builds): windowed subsystem, only system DLLs,
and exactly one application manifest, resource type 24, identifier 1,
language 1033, depending on Microsoft.Windows.Common-Controls 6.0.0.0 for
ARCH."""
import argparse
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll", "ntdll.dll", "advapi32.dll",
               "gdi32.dll", "comctl32.dll", "shell32.dll", "ole32.dll", "ws2_32.dll"}
ASSEMBLY = "{urn:schemas-microsoft-com:asm.v1}"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def stores_kept(objdump, exe):
    # In the walk without trace hooks: a 32-bit float store into memory.
    listing = run([objdump, "-d", "-C", "--no-show-raw-insn", exe])
    walking, stores = False, 0
    for line in listing.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if header:
            walking = "run_segment<" in header.group(1) and "NoTrace" in header.group(1)
        elif walking and re.search(r"\bmovss\s+%xmm\d+,(-?0x[0-9a-f]+)?\(", line):
            stores += 1
    check(stores > 0, "no cell store left in the plain walk")


def pe_properties(objdump, exe):
    headers = run([objdump, "-p", exe])
    check(re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", headers, re.M),
          "subsystem is not Windows GUI (2)")
    dlls = [name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)]
    check(dlls, "no imported DLL found")
    for dll in dlls:
        check(dll in SYSTEM_DLLS or dll.startswith("api-ms-win-"), "imports a non-system DLL: " + dll)


def manifest_resource(windres, exe, architecture):
    try:
        script = run([windres, "-i", exe, "-O", "rc"])
    except subprocess.CalledProcessError:
        check(False, "no resources could be read")
        return
    # Each resource: "name type", then its data. A LANGUAGE statement holds
    # for the resources after it: windres writes one only where it changes.
    resources, language = [], ("0", "0")
    for found in re.finditer(r"^LANGUAGE (\d+), (\d+)$|^(\S+) (\d+)[^\n]*\nBEGIN\n(.*?)\nEND$",
                             script, re.M | re.S):
        if found.group(1):
            language = found.group(1, 2)
        else:
            resources.append(language + found.group(3, 4, 5))
    manifests = [r for r in resources if r[3] == "24"]
    check(len(manifests) == 1, "expected one manifest resource, found %d" % len(manifests))
    if not manifests:
        return
    primary, sub, name, _, body = manifests[0]
    check(name == "1", "manifest identifier is %s, not 1" % name)
    language = int(primary) | int(sub) << 10
    check(language == 1033, "manifest language is %d, not 1033" % language)
    text = "".join(re.findall(r'^\s*"(.*)"\s*$', body, re.M))
    text = text.replace('""', '"').replace("\\n", "\n").replace("\\r", "\r").replace("\\t", "\t")
    try:
        root = ElementTree.fromstring(text.encode())
    except ElementTree.ParseError as error:
        check(False, "manifest is not XML: %s" % error)
        return
    dependencies = root.findall(".//%sdependentAssembly/%sassemblyIdentity" % (ASSEMBLY, ASSEMBLY))
    wanted = [d for d in dependencies if d.get("name") == "Microsoft.Windows.Common-Controls"]
    check(len(wanted) == 1, "no dependency on Microsoft.Windows.Common-Controls")
    for d in wanted:
        check(d.get("version") == "6.0.0.0", "Common-Controls version %s" % d.get("version"))
        check(d.get("processorArchitecture") == architecture,
              "Common-Controls architecture %s" % d.get("processorArchitecture"))
        check(d.get("type") == "win32", "Common-Controls type %s" % d.get("type"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--windres")
    parser.add_argument("--architecture", default="x86")
    parser.add_argument("exe")
    args = parser.parse_args()
    stores_kept(args.objdump, args.exe)
    if args.windres:
        pe_properties(args.objdump, args.exe)
        manifest_resource(args.windres, args.exe, args.architecture)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("ok")


main()
