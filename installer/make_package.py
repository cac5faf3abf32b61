#!/usr/bin/env python3
"""Builds a Windows Installer package of TarquelErrorLibrary.dll with wixl (msitools).

The COM registration is the package's own registry data, written from what the DLL's own
registration reads: the classes of library/class_table.cpp and the type library of
library/TarquelErrorLibrary.idl (its identifier, version and title, and the keys of every
interface the system registers for it). The settings that the package's public properties write
are the values of the application's key in samples/settings.reg. Three files go to the work
folder, beside the DLLs the package holds:

  components.wxs  the library's folders and components (the part a producer takes into an
                  installer of their own: ComponentGroup TarquelErrorLibrary32 or ...64)
  settings.wxs    the components of the properties that write the shared settings
  sql.txt         what wixl cannot say, applied to the package afterwards with msibuild:
                  the settings components' conditions, the actions that keep a property's
                  value through an upgrade, the properties an install may be given, the
                  upgrade of the same version and the DLLs' file versions

  make_package.py --platform x86|x64 --dll32 FILE [--dll64 FILE] --output PACKAGE.msi
                  --work FOLDER [--version X.Y.Z] [--strip STRIP]
"""
import argparse
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import uuid
from xml.sax.saxutils import quoteattr

SOURCE = pathlib.Path(__file__).resolve().parent.parent
# Stable identities: the product line's upgrade code, and the namespace every component's GUID is
# made in from its name, so that a component keeps its GUID from one version to the next and
# every installer that carries it shares it.
UPGRADE_CODE = "6B0F3C52-6E0A-4F0B-9C61-2B3E8B1D7A40"
COMPONENT_NAMESPACE = uuid.UUID("0E3D1A7C-5F62-4C8B-A8A4-94C0D2E6B311")
# Automation-compatible interfaces are marshalled by the type library's own marshaller.
TYPELIB_MARSHALER = "{00020424-0000-0000-C000-000000000046}"
DISPINTERFACE_MARSHALER = "{00020420-0000-0000-C000-000000000046}"
# Where the package keeps the values its properties wrote, so that an upgrade or a repair writes
# them again without being told. The settings key itself holds only settings (its subkeys are
# applications' keys).
REMEMBERED_KEY = r"Software\Tarquel\Setup\ErrorHandling"
SETTINGS_KEY = r"Software\Tarquel\ErrorHandling"


def guid(text):
    return "{" + text.upper() + "}"


def component_guid(name):
    return str(uuid.uuid5(COMPONENT_NAMESPACE, name)).upper()


def read_type_library(idl_text):
    """The library's identifier, version and title, its interfaces and its classes."""
    blocks = re.findall(r"\[([^\[\]]*)\]\s*(library|interface|dispinterface|coclass)\s+(\w+)",
                        idl_text)
    library, interfaces, classes = None, [], {}
    for attributes, kind, name in blocks:
        found = re.search(r"uuid\(([0-9a-fA-F-]{36})\)", attributes)
        if not found:
            continue
        identifier = guid(found.group(1))
        words = set(re.findall(r"\b\w+\b", attributes))
        if kind == "library":
            version = re.search(r"version\(([\d.]+)\)", attributes).group(1)
            title = re.search(r'helpstring\("([^"]*)"\)', attributes).group(1)
            library = {"name": name, "id": identifier, "version": version, "title": title}
        elif kind == "dispinterface":
            interfaces.append((name, identifier, DISPINTERFACE_MARSHALER))
        elif kind == "interface" and words & {"dual", "oleautomation"}:
            interfaces.append((name, identifier, TYPELIB_MARSHALER))
        elif kind == "coclass":
            classes[name] = identifier
    if library is None:
        sys.exit("make_package.py: no library block in the IDL")
    return library, interfaces, classes


def read_class_table(cpp_text, classes):
    """The creatable classes as the DLL registers them: (class id, program id, threading)."""
    rows = re.findall(r'\{\s*CLSID_(\w+),\s*L"([^"]+)",\s*L"(\w+)"', cpp_text)
    if not rows:
        sys.exit("make_package.py: no class found in the class table")
    return [(classes[name], prog_id, threading) for name, prog_id, threading in rows]


def read_settings(reg_text):
    """The value names of the sample's application key, in order: every setting there is, the
    ones commented out as the sample ships them (;"Unattended"="True") included."""
    names = []
    section = None
    for line in reg_text.splitlines():
        line = line.strip()
        setting = re.match(r';?"(\w+)"=', line)
        if line.startswith("["):
            section = line
        elif setting and section and section.endswith("\\Orders]"):
            names.append(setting.group(1))
    if not names:
        sys.exit("make_package.py: no settings found in samples/settings.reg")
    return names


def read_version(header_text):
    parts = [re.search(rf"#define TARQUEL_VERSION_{part} (\d+)", header_text).group(1)
             for part in ("MAJOR", "MINOR", "REVISION")]
    return ".".join(parts)


def file_version(dll):
    """The file version of a DLL's version resource (VS_FIXEDFILEINFO), as a.b.c.d."""
    data = dll.read_bytes()
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    if fixed < 0:
        sys.exit(f"make_package.py: no version resource in {dll}")
    high, low = struct.unpack_from("<II", data, fixed + 8)
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"


def versioned_files(work, sources):
    """wixl leaves the DLLs unversioned (with a hash in place of a version): each gets its file
    version, so that Windows Installer's rules for replacing files go by it."""
    statements = []
    for folder, source in sources.items():
        file_id = f"TarquelErrorLibrary{32 if folder == 'x86' else 64}.dll"
        version = file_version(work / source)
        statements.append(f"UPDATE `File` SET `Version` = '{version}' WHERE `File` = '{file_id}'")
        statements.append(f"DELETE FROM `MsiFileHash` WHERE `File_` = '{file_id}'")
    return statements


class Writer:
    def __init__(self):
        self.lines = []

    def __call__(self, text, depth):
        self.lines.append("  " * depth + text)

    def text(self):
        return "\n".join(self.lines) + "\n"


def registry_value(write, depth, key, value, name=None, root="HKCR", key_path=False):
    attributes = f"Root={quoteattr(root)} Key={quoteattr(key)}"
    if name is not None:
        attributes += f" Name={quoteattr(name)}"
    attributes += f' Type="string" Value={quoteattr(value)}'
    if key_path:
        attributes += ' KeyPath="yes"'
    write(f"<RegistryValue {attributes}/>", depth)


def library_component(write, bits, dll, library, interfaces, class_rows):
    """One platform's DLL with what its registration writes in its own view of the registry."""
    name = f"TarquelErrorLibrary{bits}"
    win64 = ' Win64="yes"' if bits == 64 else ""
    write(f'<Component Id="{name}" Guid="{component_guid(name)}"{win64}>', 4)
    write(f'<File Id="{name}.dll" Name="TarquelErrorLibrary.dll" Source={quoteattr(str(dll))} '
          'KeyPath="yes"/>', 5)
    path = f"[#{name}.dll]"
    for clsid, prog_id, threading in class_rows:
        key = f"CLSID\\{clsid}"
        registry_value(write, 5, key, prog_id)
        registry_value(write, 5, key + "\\InprocServer32", path)
        registry_value(write, 5, key + "\\InprocServer32", threading, name="ThreadingModel")
        registry_value(write, 5, key + "\\ProgID", prog_id)
        registry_value(write, 5, key + "\\VersionIndependentProgID", prog_id)
        registry_value(write, 5, key + "\\TypeLib", library["id"])
        registry_value(write, 5, key + "\\Version", library["version"])
    typelib = f"TypeLib\\{library['id']}\\{library['version']}"
    registry_value(write, 5, f"{typelib}\\0\\win{bits}", path)
    for interface, iid, marshaler in interfaces:
        key = f"Interface\\{iid}"
        registry_value(write, 5, key, interface)
        registry_value(write, 5, key + "\\ProxyStubClsid", marshaler)
        registry_value(write, 5, key + "\\ProxyStubClsid32", marshaler)
        registry_value(write, 5, key + "\\TypeLib", library["id"])
        registry_value(write, 5, key + "\\TypeLib", library["version"], name="Version")
    write("</Component>", 4)


def shared_component(write, bits, library, class_rows):
    """The keys that are one key for both views of the registry: the program identifiers and the
    type library's version keys. Each platform's registration writes the same values there, but
    for the help folder, which stays the one of the library registered first. Windows Installer
    writes them from a component of the package's own platform: Wine's puts the program
    identifiers of a 32-bit component in the 32-bit view alone, where a 64-bit host misses them."""
    name = f"TarquelErrorLibraryShared{bits}"
    win64 = ' Win64="yes"' if bits == 64 else ""
    write(f'<Component Id="{name}" Guid="{component_guid(name)}"{win64}>', 4)
    typelib = f"TypeLib\\{library['id']}\\{library['version']}"
    registry_value(write, 5, typelib, library["title"], key_path=True)
    # The library's flags as the system registers them: none of its own, and 8, "has a disk image".
    registry_value(write, 5, typelib + "\\FLAGS", "8")
    folder = "ProgramFiles64Folder" if bits == 64 else "ProgramFilesFolder"
    registry_value(write, 5, typelib + "\\HELPDIR", f"[{folder}]Tarquel")
    for clsid, prog_id, _ in class_rows:
        registry_value(write, 5, prog_id, prog_id)
        registry_value(write, 5, prog_id + "\\CLSID", clsid)
    write("</Component>", 4)


def components_source(dll32, dll64, library, interfaces, class_rows):
    """The folders and components of the library. The 32-bit package: the 32-bit DLL and the
    shared keys (group TarquelErrorLibrary32); the package of both: the 64-bit DLL with the
    shared keys (group TarquelErrorLibrary64) and the 32-bit DLL (component
    TarquelErrorLibrary32), each in a fragment of its own."""
    write = Writer()
    write('<?xml version="1.0" encoding="utf-8"?>', 0)
    write('<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">', 0)
    folders = ((32, dll32, "ProgramFilesFolder"), (64, dll64, "ProgramFiles64Folder"))
    for bits, dll, parent in folders:
        if not dll:
            continue
        write("<Fragment>", 1)
        write(f'<DirectoryRef Id="{parent}">', 2)
        write(f'<Directory Id="TarquelFolder{bits}" Name="Tarquel">', 3)
        library_component(write, bits, dll, library, interfaces, class_rows)
        if bits == 64 or not dll64:
            shared_component(write, bits, library, class_rows)
        write("</Directory>", 3)
        write("</DirectoryRef>", 2)
        if bits == 64 or not dll64:
            write(f'<ComponentGroup Id="TarquelErrorLibrary{bits}">', 2)
            write(f'<ComponentRef Id="TarquelErrorLibrary{bits}"/>', 3)
            write(f'<ComponentRef Id="TarquelErrorLibraryShared{bits}"/>', 3)
            write("</ComponentGroup>", 2)
        write("</Fragment>", 1)
    write("</Wix>", 0)
    return write.text()


def property_of(setting):
    return setting.upper()


def written_of(setting):
    """The property whose value the Registry table writes for a setting: the public property's
    value with a leading "#" doubled, or the kept value as read back (see sql_statements)."""
    return f"TARQUEL_WRITTEN_{property_of(setting)}"


def settings_source(settings, views):
    """One component per setting and view, each written only when its property is given (the
    conditions go in with sql.txt); the 32-bit one also keeps the value in the package's key."""
    write = Writer()
    write('<?xml version="1.0" encoding="utf-8"?>', 0)
    write('<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">', 0)
    write("<Fragment>", 1)
    write('<DirectoryRef Id="TarquelFolder32">', 2)
    for setting in settings:
        prop = property_of(setting)
        name = f"Setting{setting}32"
        write(f'<Component Id="{name}" Guid="{component_guid(name)}">', 3)
        registry_value(write, 4, SETTINGS_KEY, f"[{written_of(setting)}]", name=setting,
                       root="HKLM", key_path=True)
        registry_value(write, 4, REMEMBERED_KEY, f"[{written_of(setting)}]", name=prop,
                       root="HKLM")
        write("</Component>", 3)
    write("</DirectoryRef>", 2)
    if 64 in views:
        write('<DirectoryRef Id="TarquelFolder64">', 2)
        for setting in settings:
            name = f"Setting{setting}64"
            write(f'<Component Id="{name}" Guid="{component_guid(name)}" Win64="yes">', 3)
            registry_value(write, 4, SETTINGS_KEY, f"[{written_of(setting)}]", name=setting,
                           root="HKLM", key_path=True)
            write("</Component>", 3)
        write("</DirectoryRef>", 2)
    write('<ComponentGroup Id="Settings">', 2)
    for setting in settings:
        for bits in views:
            write(f'<ComponentRef Id="Setting{setting}{bits}"/>', 3)
    write("</ComponentGroup>", 2)
    write("</Fragment>", 1)
    write("</Wix>", 0)
    return write.text()


def sql_statements(settings, views, version):
    def text(value):
        return "'" + value.replace("'", "''") + "'"

    statements = []
    for setting in settings:
        prop = property_of(setting)
        kept = f"TARQUEL_KEPT_{prop}"
        written = written_of(setting)
        for bits in views:
            statements.append(f"UPDATE `Component` SET `Condition` = {text(written)} "
                              f"WHERE `Component` = {text(f'Setting{setting}{bits}')}")
        # The value the last install kept, read from the package's key (a raw value, in the
        # 32-bit view) into a property of its own: a search straight into the public property
        # would override the command line.
        search = f"Kept{setting}"
        statements.append("INSERT INTO `RegLocator` (`Signature_`, `Root`, `Key`, `Name`, `Type`) "
                          f"VALUES ({text(search)}, 2, {text(REMEMBERED_KEY)}, {text(prop)}, 2)")
        statements.append("INSERT INTO `AppSearch` (`Property`, `Signature_`) "
                          f"VALUES ({text(kept)}, {text(search)})")
        # The Registry table reads a value that begins with "#" as typed ("#5" a number, "#x41"
        # bytes, "#%..." an expandable string) and "##" as a string that begins with "#", after
        # the properties in it are filled in. So the value written is the public property's with
        # a leading "#" doubled; a value given on the command line wins over the kept one, which
        # the search gives back in that form already (a string with a leading "#" doubled).
        # Type 51: set a property. After AppSearch (50), in this order, before the conditions
        # are weighed.
        for action, condition, value, number in (
                (f"Keep{setting}", f"{kept} AND NOT {prop}", f"[{kept}]", 51),
                (f"Write{setting}", prop, f"[{prop}]", 52),
                (f"Escape{setting}", f'{prop} << "#"', f"#[{prop}]", 53)):
            statements.append("INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
                              f"VALUES ({text(action)}, 51, {text(written)}, {text(value)})")
            for sequence in ("InstallExecuteSequence", "InstallUISequence"):
                statements.append(f"INSERT INTO `{sequence}` (`Action`, `Condition`, `Sequence`) "
                                  f"VALUES ({text(action)}, {text(condition)}, {number})")
    for sequence in ("InstallExecuteSequence", "InstallUISequence"):
        statements.append(f"INSERT INTO `{sequence}` (`Action`, `Sequence`) "
                          "VALUES ('AppSearch', 50)")
    secure = ";".join(["WIX_DOWNGRADE_DETECTED", "WIX_UPGRADE_DETECTED"] +
                      [property_of(s) for s in settings])
    statements.append(f"UPDATE `Property` SET `Value` = {text(secure)} "
                      "WHERE `Property` = 'SecureCustomProperties'")
    # Either package replaces the other of the same version (one product line, one installed
    # at a time): the upgrade's upper bound includes the version itself.
    # (The attributes are part of the row's key: the row is written anew.) 1: migrate the
    # features' states; 512: the upper bound is inclusive.
    statements.append("DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'")
    statements.append("INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, "
                      f"`ActionProperty`) VALUES ({text(guid(UPGRADE_CODE))}, {text(version)}, "
                      "513, 'WIX_UPGRADE_DETECTED')")
    return statements


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--platform", choices=["x86", "x64"], required=True)
    parser.add_argument("--dll32", required=True)
    parser.add_argument("--dll64")
    parser.add_argument("--output", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--version")
    parser.add_argument("--strip", help="strip: the packaged DLLs go without their debug sections")
    args = parser.parse_args()
    if (args.platform == "x64") != bool(args.dll64):
        sys.exit("make_package.py: the x64 package holds both DLLs, the x86 one the 32-bit DLL")

    library, interfaces, classes = read_type_library(
        (SOURCE / "library/TarquelErrorLibrary.idl").read_text())
    class_rows = read_class_table((SOURCE / "library/class_table.cpp").read_text(), classes)
    settings = read_settings((SOURCE / "samples/settings.reg").read_text())
    version = args.version or read_version((SOURCE / "winservices/library_info.h").read_text())
    views = [32, 64] if args.dll64 else [32]
    platforms = "32-bit and 64-bit" if args.dll64 else "32-bit"

    work = pathlib.Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    # wixl finds sources only by relative paths: the DLLs are copied into the work folder, as
    # x86/ and x64/, where components.wxs names them.
    sources = {}
    for folder, dll in (("x86", args.dll32), ("x64", args.dll64)):
        if dll:
            (work / folder).mkdir(exist_ok=True)
            shutil.copyfile(dll, work / folder / "TarquelErrorLibrary.dll")
            if args.strip:
                subprocess.run([args.strip, "--strip-debug",
                                str(work / folder / "TarquelErrorLibrary.dll")], check=True)
            sources[folder] = f"{folder}/TarquelErrorLibrary.dll"
    (work / "components.wxs").write_text(
        components_source(sources["x86"], sources.get("x64"), library, interfaces, class_rows))
    (work / "settings.wxs").write_text(settings_source(settings, views))
    statements = sql_statements(settings, views, version) + versioned_files(work, sources)
    (work / "sql.txt").write_text(";\n".join(statements) + "\n")

    output = pathlib.Path(args.output).resolve()
    building = output.with_name(output.name + ".part")
    subprocess.run(["wixl", "--arch", args.platform, "-D", f"Platform={args.platform}",
                    "-D", f"Version={version}", "-D", f"UpgradeCode={UPGRADE_CODE}",
                    "-D", f"Title={library['title']}",
                    "-D", f"ProductName={library['title']} ({platforms})", "-o", str(building),
                    str(SOURCE / "installer/package.wxs"), "components.wxs", "settings.wxs"],
                   cwd=work, check=True)
    query = []
    for statement in statements:
        query += ["-q", statement]
    subprocess.run(["msibuild", str(building)] + query, check=True)
    building.replace(output)


if __name__ == "__main__":
    main()
