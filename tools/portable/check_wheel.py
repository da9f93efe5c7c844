"""Checks a portable wheel before it leaves dist/ (run by tools/wheel.sh).

- auditwheel places it at manylinux 2.28 or older, grafts nothing in, and its file name carries
  the platform tag it was built for;
- the module exports its init function alone (the C++ runtime linked into it stays hidden) and
  takes from the system only glibc's libraries, through versioned symbols;
- every math function the module calls is glibc's own, none a copy linked in from a compiler
  runtime (results would change);
- the run-time feature checks answer on this processor what the kernel says it offers, and ask
  only about features the portable build's table reports, so the SIMD fast paths run where they can.
Usage: check_wheel.py WHEEL --platform TAG --unstripped MODULE --probe PROGRAM
"""

import argparse
import json
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

from elftools.elf.elffile import ELFFile

NEWEST_GLIBC = (2, 28)
GLIBC_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1", "ld-linux-x86-64.so.2"}
EXPORTS = {"PyInit__ostrel_native"}


def dynamic_symbols(elf):
    """(name, defined, version) for every global or weak symbol of the dynamic symbol table."""
    names = {}
    needs = elf.get_section_by_name(".gnu.version_r")
    for _, versions in needs.iter_versions() if needs else ():
        for version in versions:
            names[version["vna_other"]] = version.name
    version_of = elf.get_section_by_name(".gnu.version")
    table = elf.get_section_by_name(".dynsym")
    for index, symbol in enumerate(table.iter_symbols()):
        if symbol["st_info"]["bind"] == "STB_LOCAL":
            continue
        version = version_of.get_symbol(index)["ndx"] if version_of else None
        yield symbol.name, symbol["st_shndx"] != "SHN_UNDEF", names.get(version)


def defined_functions(elf, table_name):
    # glibc picks many math functions per processor at load time (indirect functions, type 10,
    # which pyelftools names STT_LOOS).
    table = elf.get_section_by_name(table_name)
    return {
        s.name
        for s in table.iter_symbols()
        if s["st_shndx"] != "SHN_UNDEF" and s["st_info"]["type"] in ("STT_FUNC", "STT_GNU_IFUNC", "STT_LOOS")
    }


def loaded_libm():
    """The libm.so.6 this interpreter runs with (CPython links it)."""
    for line in Path("/proc/self/maps").read_text().splitlines():
        path = line.split()[-1]
        if Path(path).name == "libm.so.6":
            return path
    raise SystemExit("libm.so.6 is not loaded in this interpreter")


def check_audit(wheel, platform, problems):
    if not wheel.name.endswith(f"-cp312-cp312-{platform}.whl"):
        problems.append(f"{wheel.name} does not carry the tag cp312-cp312-{platform}")
    shown = subprocess.run(
        [str(Path(sys.executable).with_name("auditwheel")), "show", "--json", str(wheel)],
        capture_output=True,
        text=True,
        check=True,
    )
    audit = json.loads(shown.stdout)
    match = re.fullmatch(r"manylinux_(\d+)_(\d+)_x86_64", audit["overall_tag"])
    if not match or (int(match[1]), int(match[2])) > NEWEST_GLIBC:
        problems.append(f"auditwheel places the wheel at {audit['overall_tag']}, newer than glibc 2.28")
    if audit["external_libs"]:
        problems.append(f"the module needs libraries outside glibc: {sorted(audit['external_libs'])}")
    if audit["unsupported_isa"]:
        problems.append("auditwheel reports instructions beyond the x86-64 baseline outside the run-time checks")
    return audit["overall_tag"]


def check_module(elf, problems):
    symbols = list(dynamic_symbols(elf))
    exported = {name for name, defined, _ in symbols if defined}
    if exported != EXPORTS:
        problems.append(f"the module exports {sorted(exported - EXPORTS)[:20]} beyond its init function")
    for name, defined, version in symbols:
        python_api = name.startswith(("Py", "_Py")) and version is None
        if not defined and not python_api and not (version or "").startswith("GLIBC_"):
            problems.append(f"the module imports {name}{'@' + version if version else ''}, not a glibc symbol")
    needed = {tag.needed for tag in elf.get_section_by_name(".dynamic").iter_tags() if tag.entry.d_tag == "DT_NEEDED"}
    if needed - GLIBC_LIBRARIES:
        problems.append(f"the module needs {sorted(needed - GLIBC_LIBRARIES)}")


def check_math_binding(unstripped, problems):
    with open(unstripped, "rb") as module, open(loaded_libm(), "rb") as libm:
        copied = defined_functions(ELFFile(module), ".symtab") & defined_functions(ELFFile(libm), ".dynsym")
    if copied:
        problems.append(f"the module carries its own copies of libm functions: {sorted(copied)}")


def check_feature_words_read(unstripped, problems):
    """The portable build fills only the first word of the feature table (runtime_support.cpp): a
    check on a feature numbered 32 or up, or on an x86-64-v2/v3/v4 level, reads the second word and
    would always answer no there, leaving its fast path unused."""
    listing = subprocess.run(
        ["objdump", "-d", "--no-show-raw-insn", unstripped], capture_output=True, text=True, check=True
    ).stdout
    function, readers = None, set()
    for line in listing.splitlines():
        label = re.match(r"[0-9a-f]+ <(.+)>:$", line)
        if label:
            function = label[1]
        elif "<__cpu_features2" in line:
            readers.add(function)
    if readers:
        problems.append(
            f"run-time checks in {sorted(readers)} read features that src/portable/runtime_support.cpp "
            "leaves unreported: fill them there"
        )


def check_feature_table(probe, problems):
    flags = set()
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("flags"):
            flags = set(line.split(":", 1)[1].split())
            break
    answers = dict(
        line.split() for line in subprocess.run([probe], capture_output=True, text=True, check=True).stdout.splitlines()
    )
    expected = {name: str(int(name in flags)) for name in answers if not name.startswith("kernels:")}
    expected["kernels:avx2+fma"] = str(int({"avx2", "fma"} <= flags))
    expected["kernels:avx512"] = str(int({"avx2", "fma", "avx512f", "avx512dq"} <= flags))
    wrong = {name: (answers[name], want) for name, want in expected.items() if answers[name] != want}
    if wrong:
        problems.append(f"run-time feature checks disagree with /proc/cpuinfo (answer, cpuinfo): {wrong}")
    return [name for name, value in answers.items() if value == "1"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wheel", type=Path)
    parser.add_argument("--platform", required=True)
    parser.add_argument("--unstripped", required=True, help="the module as linked, before the wheel stripped it")
    parser.add_argument("--probe", required=True, help="the portable build's cpu_features_probe program")
    args = parser.parse_args()

    problems = []
    tag = check_audit(args.wheel, args.platform, problems)
    with zipfile.ZipFile(args.wheel) as archive, tempfile.TemporaryDirectory() as scratch:
        modules = [n for n in archive.namelist() if re.fullmatch(r"_ostrel_native\..*\.so", n)]
        if len(modules) != 1:
            problems.append(f"the wheel holds {modules} instead of one module")
        else:
            with open(archive.extract(modules[0], scratch), "rb") as module:
                check_module(ELFFile(module), problems)
    check_math_binding(args.unstripped, problems)
    check_feature_words_read(args.unstripped, problems)
    offered = check_feature_table(args.probe, problems)

    if problems:
        sys.exit("\n".join([f"{args.wheel.name} is not fit to ship:"] + problems))
    print(
        f"{args.wheel.name}: auditwheel places it at {tag}; exports only its init function; needs only glibc; "
        f"run-time checks find {', '.join(offered)}"
    )


if __name__ == "__main__":
    main()
