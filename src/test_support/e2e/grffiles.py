"""A level's GRF file for the end-to-end tests, written by the layout the
reader takes (level/grf.h): the container (header, section headers, the
sections' data one after the other, the symbol table), a .header section,
material sections of texture and bump names, and a .region whose value
table holds FLOAT "Diffuse" values. And the texture IDs the names make."""

import struct
import zlib

MAGIC = 0x0ACEBABE
MATERIAL_FLAG = 0x20
FIRST_SECTION = 0x80000000


def texture_id(texture, bump="", diffuse=1.0):
    """The low word of a texture's ID: the CRC-32 of its names (lower case,
    / for \\) and the 4 bytes of its diffuse value, as a float."""
    names = (texture + bump).replace("\\", "/").lower().encode("latin-1")
    return zlib.crc32(names + struct.pack("<f", diffuse))


class Grf:
    """A container being written: each symbol a handle of its own, each
    section its data."""

    def __init__(self):
        self.symbols = {}
        self.sections = []

    def symbol(self, name):
        if name not in self.symbols:
            self.symbols[name] = 0x00431000 + 0x28 * len(self.symbols)
        return self.symbols[name]

    def section(self, name, flags, data):
        """Adds a section; its section handle."""
        self.sections.append((self.symbol(name), flags, data))
        return FIRST_SECTION + len(self.sections) - 1

    def bytes(self):
        names = sorted(self.symbols)
        symtab = b"".join(struct.pack("<III", self.symbols[n], len(n.encode("latin-1")) + 1, 1) +
                          n.encode("latin-1") + b"\0" for n in names)
        data_at = 48 + 32 * len(self.sections)
        symtab_at = data_at + sum(len(d) for _, _, d in self.sections)
        out = struct.pack("<12I", MAGIC, symtab_at + len(symtab), len(self.sections), len(names), len(symtab),
                          symtab_at, 0, 12, 10, 0, 0, 0)
        at = data_at
        for i, (name, flags, data) in enumerate(self.sections):
            out += struct.pack("<8I", name, 0, at, len(data), 0, 0, flags, FIRST_SECTION + i)
            at += len(data)
        return out + b"".join(d for _, _, d in self.sections) + symtab


def material(grf, subs, version=15):
    """A material section's data: each (texture, bump) of subs (an empty
    name as handle 0), no opacity maps, a flat colour each from version 15,
    and the section's own 5 floats."""
    handle = lambda name: grf.symbol(name) if name else 0
    data = struct.pack("<I", len(subs))
    data += b"".join(struct.pack("<I", handle(t)) for t, _ in subs)
    data += bytes(4 * len(subs))
    data += b"".join(struct.pack("<I", handle(b)) for _, b in subs)
    if version >= 15:
        data += struct.pack("<3I", 0x80, 0x80, 0x80) * len(subs)
    return data + struct.pack("<5f", 0.5, 0.3, 0.2, 1.0, 0.0)


def value_table(diffuses):
    """A value table whose records are FLOAT values under "Diffuse" and one
    under "Specular", which is no diffuse."""
    def object_handle(name, count):
        return name.encode() + b"\0" + struct.pack("<3IB", 1, count + 1, count, 1)

    symbols = [("Specular", 5), ("Diffuse", 7)]
    records = [(5, 0.75)] + [(7, d) for d in diffuses]
    data = b"values\0" + object_handle("CNewSymbolTable", len(records)) + b"symbols\0"
    data += struct.pack("<I", len(symbols))
    data += b"".join(n.encode() + b"\0" + struct.pack("<II", h, 1) for n, h in symbols)
    data += object_handle("CValueTable", len(records)) + struct.pack("<I", len(records))
    for key, (symbol, value) in enumerate(records, 100):
        data += bytes((4, 0, 0)) + struct.pack("<6I", key, 1, symbol, 1, 0, 0)
        data += struct.pack("<f", value) + struct.pack("<II", key, 1)
    return data


def grf(materials, diffuses=(), version=15):
    """A whole GRF: a material section for each list of (texture, bump), and
    a value table of the diffuse values (none: no value table)."""
    g = Grf()
    g.section(".header", 1, struct.pack("<II", MAGIC, version))
    for subs in materials:
        g.section(".material", MATERIAL_FLAG, material(g, subs, version))
    table = g.section("values", 0x2000, value_table(diffuses)) if diffuses else 0
    g.section(".region", 2, struct.pack("<I", 1) + bytes(44) + struct.pack("<I", table))
    return g.bytes()
