#!/usr/bin/env python3
"""The Windows Installer packages under Wine's msiexec, in a 64-bit prefix of their own (so that
the other tests' registered library does not mix in), without a display.

1. The registry as each DLL's own registration writes it: regsvr32 of the 32-bit DLL alone, then
   of both (the 64-bit one first), from the folders the packages install to.
2. A package of a lower version (DLLs marked 3.0.0.0) installed with public properties, some of
   them beginning with "#"; an application's settings imported from samples/settings.reg.
3. The package of both DLLs over it: one copy of each file, the newer ones; the properties kept,
   one given again replaced, each a string as given, and written again so by a repair; the lower
   version refused over it; the classes' keys equal to what
   regsvr32 wrote; both script hosts create the Error object and handle an error, which the
   application's log receives.
4. Uninstalled: both hosts get error 429, nothing of the package is left in the registry or on
   disk, the application's settings key stays.
5. The 32-bit package alone: the 32-bit host creates the object, the 64-bit one gets 429, the
   registry holds what the 32-bit registration writes in its view. The package of both replaces
   it at the same version; uninstalled, nothing of either is left.

  installer_test.py WINE_RUN PREFIX WORK PACKAGE_X64 PACKAGE_X86 WORK_X64 HOST_SCRIPT
(WORK: a scratch folder; WORK_X64: the x64 package's work folder, which holds its DLLs.)
"""
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys

SOURCE = pathlib.Path(__file__).resolve().parent.parent.parent
wine_run, prefix, work, package_x64, package_x86, work_x64, host_script = sys.argv[1:8]
prefix = pathlib.Path(prefix)
work = pathlib.Path(work)
drive_c = prefix / "drive_c"
FOLDER32 = r"C:\Program Files (x86)\Tarquel"
FOLDER64 = r"C:\Program Files\Tarquel"
SYSTEM32 = r"C:\windows\system32"
SYSWOW64 = r"C:\windows\syswow64"
HANDLED = "created, handled: Orders_1.0.0_modSetup_Check_7_11 Cancel"
UNKNOWN = "cannot create: 429"
APPLICATION_KEY = r"HKLM\Software\Tarquel\ErrorHandling\Orders"
SHARED_KEY = r"HKLM\Software\Tarquel\ErrorHandling"
failures = []


def fail(message):
    print("FAILED:", message)
    failures.append(message)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def environment(platform):
    env = {name: value for name, value in os.environ.items()
           if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(TARQUEL_WINEPREFIX=str(prefix), TARQUEL_PLATFORM=platform)
    return env


def wine(*arguments, platform="win64", check=True):
    result = subprocess.run([wine_run, *arguments], env=environment(platform),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, errors="replace", timeout=120)
    if check and result.returncode != 0:
        fail(f"{' '.join(arguments)} ended with {result.returncode}")
    return result


def end_server():
    """Ends the prefix's wine server, which writes the registry to its files."""
    subprocess.run(["wineserver", "-k"], env={**environment("win64"), "WINEPREFIX": str(prefix)},
                   stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env={**environment("win64"), "WINEPREFIX": str(prefix)},
                   stderr=subprocess.DEVNULL)


# Parts of the registry that Wine rewrites on its own while programs start (devices, times).
NOISE = [re.compile(pattern) for pattern in (
    r"^hklm\\system\\",
    r"^hklm\\software\\microsoft\\windows nt\\currentversion$",
)]


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(
        m.group(1), m.group(1)), text)


def read_hive(file, root):
    """The keys of one of the prefix's registry files: {lower-case path: (path, {name: data})}."""
    keys, current, pending = {}, None, ""
    for line in file.read_text(errors="replace").splitlines():
        if pending:
            line, pending = pending + line.strip(), ""
        if line.endswith("\\") and current is not None and not line.startswith("["):
            pending = line[:-1]
            continue
        if line.startswith("["):
            path = unescape(line[1:line.rindex("]")])
            path = f"{root}\\{path}"
            current = {}
            keys[path.lower()] = (path, current)
        elif current is not None and line and not line.startswith("#"):
            found = re.match(r'^(@|"(?:[^"\\]|\\.)*")=(.*)$', line)
            if found:
                name = "@" if found.group(1) == "@" else unescape(found.group(1)[1:-1])
                current[name.lower()] = found.group(2)
    return {key: value for key, value in keys.items()
            if not any(pattern.search(key) for pattern in NOISE)}


def snapshot():
    end_server()
    keys = read_hive(prefix / "system.reg", "HKLM")
    keys.update(read_hive(prefix / "user.reg", "HKCU"))
    return keys


def changes(before, after, within=""):
    """Keys and values added, changed or removed below `within`: {key: {name: data or None}}."""
    result = {}
    for key in set(before) | set(after):
        if not key.startswith(within.lower()):
            continue
        old = before.get(key, ("", {}))[1]
        new = after.get(key, ("", {}))[1]
        values = {name: new.get(name) for name in set(old) | set(new)
                  if old.get(name) != new.get(name)}
        if values or (key in before) != (key in after):
            result[key] = values
    return result


def comparable(change):
    """A registration's keys as Windows has them: Wine writes the type library's paths in their
    long form (\\\\?\\C:\\...), and its installer writes a 32-bit component's keys that Windows
    shares between the views (program identifiers) in the 32-bit view."""
    result = {}
    for key, values in change.items():
        key = re.sub(r"^(hklm\\software\\classes\\)wow6432node\\(?!clsid\\|interface\\)", r"\1",
                     key)
        result[key] = {name: data and data.replace(r'"\\\\?\\', '"')
                       for name, data in values.items()}
    return result


def registration(before, after):
    change = changes(before, after, r"HKLM\Software\Classes")
    return comparable({key: values for key, values in change.items()
                       if not key.startswith(r"hklm\software\classes\installer")})


# Windows Installer's folders of records, which stay once made (as they are on any Windows that
# ever installed a package), and the user's own data of the library, which it writes as it runs.
INSTALLER_RECORDS = ("hklm\\software\\classes\\installer\\",
                     "hklm\\software\\microsoft\\windows\\currentversion\\installer\\")


def windows_own(key, keys):
    if key.startswith(r"hkcu\software\tarquel\errorhandling"):
        return True
    empty = key in keys and not keys[key][1] and not any(
        other.startswith(key + "\\") for other in keys)
    return empty and key.startswith(INSTALLER_RECORDS)


def expect_same_registration(what, got, expected):
    for key in sorted(set(got) | set(expected)):
        if got.get(key) != expected.get(key):
            fail(f"{what}: {key}: package {got.get(key)}, regsvr32 {expected.get(key)}")


def expect_host(what, folder, expected):
    platform = "win64" if folder == SYSTEM32 else "win32"
    got = wine(folder + r"\cscript.exe", "//nologo", host_script, platform=platform,
               check=False).stdout.replace("\r", "").strip()
    if got != expected:
        fail(f"{what}: expected '{expected}', got '{got}'")


def msiexec(*arguments, log):
    result = wine(SYSTEM32 + r"\msiexec.exe", *arguments, "/qn", "/l*v", windows_path(work / log),
                  check=False)
    if result.returncode != 0:
        fail(f"msiexec {' '.join(arguments)} ended with {result.returncode} (log: {work / log})")


def query_typed(key, name, view):
    """(type, data) of a value as reg shows it, or None when it is missing."""
    result = wine("reg", "query", key, "/v", name, view, check=False)
    found = re.search(rf"{re.escape(name)}\s+(REG_\w+)\s+(.*)", result.stdout)
    return (found.group(1), found.group(2).strip()) if found else None


def query(key, name, view):
    found = query_typed(key, name, view)
    return found[1] if found else None


def expect_string_settings(what, settings):
    """The shared settings in both views, each a string value exactly as given."""
    for view in ("/reg:32", "/reg:64"):
        for name, value in settings.items():
            got = query_typed(SHARED_KEY, name, view)
            if got != ("REG_SZ", value):
                fail(f"{what}: shared setting {name} in view {view}: expected REG_SZ '{value}', "
                     f"got {got}")


def installed_products(keys):
    """The products of the library's maker in the list of installed programs, with versions."""
    uninstall = "hklm\\software\\microsoft\\windows\\currentversion\\uninstall\\{"
    return sorted(f"{unescape(values['displayname'][1:-1])} "
                  f"{unescape(values.get('displayversion', '')[1:-1])}"
                  for key, (path, values) in keys.items()
                  if key.startswith(uninstall) and values.get("publisher") == '"Tarquel"')


def files_below(*folders):
    return sorted(str(path.relative_to(drive_c)) for folder in folders
                  for path in (drive_c / folder).rglob("*") if path.is_file())


def older_library(source, target):
    """A copy of a DLL whose version resource says 3.0.0.0, for the lower version's package."""
    data = bytearray(source.read_bytes())
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    if fixed < 0:
        sys.exit(f"no version resource in {source}")
    struct.pack_into("<IIII", data, fixed + 8, 3 << 16, 0, 3 << 16, 0)
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(data)


def file_version(path):
    data = path.read_bytes()
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    high, low = struct.unpack_from("<II", data, fixed + 8)
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"


def main():
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    dll32 = pathlib.Path(work_x64) / "x86/TarquelErrorLibrary.dll"
    dll64 = pathlib.Path(work_x64) / "x64/TarquelErrorLibrary.dll"
    # A prefix that an earlier, broken run left with the package in it starts afresh.
    leftover = [drive_c / "Program Files/Tarquel", drive_c / "Program Files (x86)/Tarquel"]
    registry = prefix / "system.reg"
    if any(folder.exists() for folder in leftover) or (registry.exists() and (
            "Tarquel Error Handling Objects" in registry.read_text(errors="replace"))):
        end_server()
        shutil.rmtree(prefix)
    wine("cmd", "/c", "exit", "0")

    # The lower version's package, built from the same sources with older DLLs.
    for bits, dll in (("x86", dll32), ("x64", dll64)):
        older_library(dll, work / "old" / bits / "TarquelErrorLibrary.dll")
    old_package = work / "TarquelErrorLibrary-x64-3.0.0.msi"
    subprocess.run([sys.executable, str(SOURCE / "installer/make_package.py"), "--platform", "x64",
                    "--dll32", str(work / "old/x86/TarquelErrorLibrary.dll"),
                    "--dll64", str(work / "old/x64/TarquelErrorLibrary.dll"),
                    "--version", "3.0.0", "--output", str(old_package),
                    "--work", str(work / "old-package")], check=True, stderr=subprocess.DEVNULL)

    # 1. What each DLL's own registration writes, from the folders the packages use.
    baseline = snapshot()
    baseline_files = files_below("Program Files", "Program Files (x86)", "windows/Installer")
    for folder, dll in ((FOLDER32, dll32), (FOLDER64, dll64)):
        target = drive_c / folder[3:].replace("\\", "/")
        target.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(dll, target / "TarquelErrorLibrary.dll")
    regsvr32 = {32: (SYSWOW64 + r"\regsvr32.exe", FOLDER32 + r"\TarquelErrorLibrary.dll", "win32"),
                64: (SYSTEM32 + r"\regsvr32.exe", FOLDER64 + r"\TarquelErrorLibrary.dll", "win64")}

    def register(bits, *options):
        program, dll, platform = regsvr32[bits]
        wine(program, "/s", *options, dll, platform=platform)

    register(32)
    by_regsvr32_32 = registration(baseline, snapshot())
    register(32, "/u")
    register(64)
    register(32)
    by_regsvr32 = registration(baseline, snapshot())
    register(32, "/u")
    register(64, "/u")
    for folder in (FOLDER32, FOLDER64):
        shutil.rmtree(drive_c / folder[3:].replace("\\", "/"))

    # 2. An application's settings from the sample, then the lower version with properties.
    for view in ("/reg:32", "/reg:64"):
        wine("reg", "import", windows_path(SOURCE / "samples/settings.reg"), view)
        # No site answers here: the application sends nothing; and nobody answers a dialog (the
        # sample leaves "Unattended" off, for applications a person works at).
        for name in ("WebHelpURL", "NotificationURL"):
            wine("reg", "delete", APPLICATION_KEY, "/v", name, "/f", view)
        wine("reg", "add", APPLICATION_KEY, "/v", "Unattended", "/d", "True", "/f", view)
        # The package's property writes it, and its uninstall removes what it wrote.
        wine("reg", "delete", SHARED_KEY, "/v", "ManufacturerName", "/f", view)
    # (The script hosts' first run registers their own libraries.)
    expect_host("not installed, 32-bit host", SYSWOW64, UNKNOWN)
    expect_host("not installed, 64-bit host", SYSTEM32, UNKNOWN)
    baseline = snapshot()
    # Values that begin with "#", which the Registry table would take for a number, bytes or an
    # expandable string, go in as the strings given, on install, upgrade and repair alike.
    msiexec("/i", windows_path(old_package), "UNATTENDED=True", "LOGFILE=#5",
            "MANUFACTURERNAME=#1 Software", "EVENTSOURCE=#x41",
            "NOTIFICATIONURL=http://127.0.0.1:9/notify", log="install-old.log")

    # 3. The newer package over it; one property given again.
    msiexec("/i", windows_path(package_x64), r"NOTIFICATIONURL=#%TEMP%\x", log="install.log")
    installed = files_below("Program Files", "Program Files (x86)")
    expected_files = ["Program Files (x86)/Tarquel/TarquelErrorLibrary.dll",
                      "Program Files/Tarquel/TarquelErrorLibrary.dll"]
    if [name for name in installed if "Tarquel" in name] != expected_files:
        fail(f"installed files: {installed}")
    for folder, dll in ((FOLDER32, dll32), (FOLDER64, dll64)):
        path = drive_c / folder[3:].replace("\\", "/") / "TarquelErrorLibrary.dll"
        if path.exists() and path.read_bytes() != dll.read_bytes():
            fail(f"{folder}: not the newer DLL (file version {file_version(path)})")
    products = installed_products(snapshot())
    if products != ["Tarquel Error Handling Objects (32-bit and 64-bit) 3.1.2"]:
        fail(f"installed products after the upgrade: {products}")
    # The lower version does not go over the newer one.
    downgrade = wine(SYSTEM32 + r"\msiexec.exe", "/i", windows_path(old_package), "/qn",
                     check=False)
    if downgrade.returncode == 0:
        fail("the lower version installed over the newer one")
    after_install = snapshot()
    expect_same_registration("the package of both", registration(baseline, after_install),
                             by_regsvr32)
    settings = {"Unattended": "True", "LogFile": "#5", "ManufacturerName": "#1 Software",
                "EventSource": "#x41", "NotificationURL": r"#%TEMP%\x"}
    expect_string_settings("upgraded", settings)
    for view in ("/reg:32", "/reg:64"):
        if query(SHARED_KEY, "WebHelpURL", view) is not None:
            fail(f"WebHelpURL was not given, but is written in view {view}")
    # A repair, with no property given, writes the kept values again. (Wine's msiexec takes the
    # package given to /f for a product code; the properties that /f stands for repair alike.)
    for view in ("/reg:32", "/reg:64"):
        for name in settings:
            wine("reg", "delete", SHARED_KEY, "/v", name, "/f", view)
    msiexec("/i", windows_path(package_x64), "REINSTALL=ALL", "REINSTALLMODE=omus",
            log="repair.log")
    expect_string_settings("repaired", settings)
    application_log = drive_c / "ProgramData/Orders errors.log"
    application_log.unlink(missing_ok=True)
    expect_host("installed, 32-bit host", SYSWOW64, HANDLED)
    expect_host("installed, 64-bit host", SYSTEM32, HANDLED)
    reports = application_log.read_text(errors="replace") if application_log.exists() else ""
    if reports.count("<Routine>Check</Routine>") != 2:
        fail("the application's log (from samples/settings.reg) lacks the two hosts' reports")

    # 4. Uninstalled: nothing of the package is left; the application's settings stay.
    msiexec("/x", windows_path(package_x64), log="uninstall.log")
    expect_host("uninstalled, 32-bit host", SYSWOW64, UNKNOWN)
    expect_host("uninstalled, 64-bit host", SYSTEM32, UNKNOWN)
    after_uninstall = snapshot()
    for key, values in sorted(changes(baseline, after_uninstall).items()):
        if not windows_own(key, after_uninstall):
            was = {name: baseline.get(key, ("", {}))[1].get(name) for name in values}
            fail(f"changed by installing and uninstalling: {key}: {was} became {values}")
    for view in ("/reg:32", "/reg:64"):
        if query(APPLICATION_KEY, "Unattended", view) != "True":
            fail(f"the application's settings are gone from view {view}")
    remaining = files_below("Program Files", "Program Files (x86)", "windows/Installer")
    if remaining != baseline_files:
        fail(f"files left behind: {sorted(set(remaining) - set(baseline_files))}")

    # 5. The 32-bit package alone; then the package of both over it, which replaces it at the same
    #    version.
    before = snapshot()
    msiexec("/i", windows_path(package_x86), log="install-x86.log")
    expect_host("32-bit package, 32-bit host", SYSWOW64, HANDLED)
    expect_host("32-bit package, 64-bit host", SYSTEM32, UNKNOWN)
    # Wine's 32-bit registration also writes the interfaces into the 64-bit view, which a 32-bit
    # package cannot reach (nor does a 32-bit registration on Windows).
    expected = {key: values for key, values in by_regsvr32_32.items()
                if not key.startswith(r"hklm\software\classes\interface\{")}
    expect_same_registration("the 32-bit package", registration(before, snapshot()), expected)
    msiexec("/i", windows_path(package_x64), log="install-over-x86.log")
    products = installed_products(snapshot())
    if products != ["Tarquel Error Handling Objects (32-bit and 64-bit) 3.1.2"]:
        fail(f"installed products after the package of both replaced the 32-bit one: {products}")
    expect_host("replaced by the package of both, 32-bit host", SYSWOW64, HANDLED)
    expect_host("replaced by the package of both, 64-bit host", SYSTEM32, HANDLED)
    msiexec("/x", windows_path(package_x64), log="uninstall-over-x86.log")
    after = snapshot()
    for key in sorted(changes(before, after)):
        if not windows_own(key, after):
            fail(f"the packages left behind: {key}")
    if files_below("Program Files", "Program Files (x86)", "windows/Installer") != baseline_files:
        fail("the packages left files behind")

    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("installer checks passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    finally:
        # A run cut short (a program that did not end in time) leaves no Wine server behind.
        end_server()
