#!/usr/bin/env python3
"""Reads the Slice units below a folder and writes a C++ header that lists
every interface (type id, bases, own operations with their parameters) and,
for every operation, a caller that sends it through a typed proxy with
arguments made by QxMatrix::Make (tests/app/SliceMatrix.h), together with
the makers of the units' enumerations, structures and classes.

  SliceOperations.py SLICE_FOLDER OUTPUT_HEADER

Knows the subset of Slice the receiver's units use: modules, interfaces
(extends), enums, structures, classes, sequences, dictionaries, exceptions,
metadata and comments. Anything else inside an interface is an error, so a
unit the script cannot read fails the build instead of going unlisted."""
import os
import re
import sys

BUILTINS = {
    "void": "void", "bool": "bool", "byte": "Ice::Byte", "short": "Ice::Short", "int": "Ice::Int", "long": "Ice::Long",
    "float": "Ice::Float", "double": "Ice::Double", "string": "std::string",
}
# Ice's own sequences and structures the units use.
ICE_TYPES = {
    "Ice::ByteSeq": ("sequence", "byte"), "Ice::StringSeq": ("sequence", "string"),
    "Ice::LongSeq": ("sequence", "long"), "Ice::Identity": ("struct", [("string", "name"), ("string", "category")]),
}


def strip(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    return re.sub(r"^\s*#[^\n]*", " ", text, flags=re.M)


class Units:
    def __init__(self):
        self.interfaces = {}  # "M::I" -> {"bases": [...], "operations": [...]}
        self.kinds = dict(ICE_TYPES)  # "M::T" -> (kind, detail)

    def read(self, path):
        text = strip(open(path, encoding="utf-8").read())
        tokens = re.findall(r'\[\[.*?\]\]|\[".*?"\]|::|[A-Za-z_]\w*|[{}();,<>*=]|\S', text)
        self.parse(tokens, 0, [], path)

    def parse(self, tokens, i, scope, path):
        while i < len(tokens):
            token = tokens[i]
            if token == "}":
                return i + 1
            if token in (";",) or token.startswith("["):
                i += 1
            elif token == "module":
                i = self.parse(tokens, i + 3, scope + [tokens[i + 1]], path)
            elif token in ("interface", "struct", "class", "exception", "enum"):
                name = "::".join(scope + [tokens[i + 1]])
                j = i + 2
                header = []
                while tokens[j] not in ("{", ";"):
                    header.append(tokens[j])
                    j += 1
                if tokens[j] == ";":  # a forward declaration
                    i = j + 1
                    continue
                end = self.block_end(tokens, j)
                body = tokens[j + 1:end]
                if token == "interface":
                    bases = self.names(header[1:], scope) if header[:1] == ["extends"] else []
                    self.interfaces[name] = {"bases": bases, "operations": self.operations(body, scope, name, path)}
                elif token == "enum":
                    self.kinds[name] = ("enum", [t for t in body if t not in (",",)])
                elif token in ("struct", "class"):
                    self.kinds[name] = (token, self.members(body, scope))
                i = end + 1
            elif token == "sequence":
                close = tokens.index(">", i)
                self.kinds["::".join(scope + [tokens[close + 1]])] = ("sequence", self.qualify(tokens[i + 2:close], scope))
                i = close + 2
            elif token == "dictionary":
                close = tokens.index(">", i)
                inner = tokens[i + 2:close]
                comma = inner.index(",")
                self.kinds["::".join(scope + [tokens[close + 1]])] = (
                    "dictionary", (self.qualify(inner[:comma], scope), self.qualify(inner[comma + 1:], scope)))
                i = close + 2
            else:
                raise SystemExit("%s: cannot read '%s'" % (path, " ".join(tokens[i:i + 8])))
        return i

    @staticmethod
    def block_end(tokens, start):
        depth = 0
        for k in range(start, len(tokens)):
            depth += tokens[k] == "{"
            depth -= tokens[k] == "}"
            if depth == 0:
                return k
        raise SystemExit("unbalanced braces")

    def names(self, tokens, scope):
        return [self.qualify(part, scope) for part in self.split(tokens)]

    @staticmethod
    def split(tokens):
        parts, part = [], []
        for t in tokens:
            if t == ",":
                parts.append(part)
                part = []
            else:
                part.append(t)
        if part:
            parts.append(part)
        return parts

    def qualify(self, tokens, scope):
        """A type as written (a token list) -> its qualified name; "*" ends a proxy."""
        text = "".join(tokens)
        proxy = text.endswith("*")
        text = text.rstrip("*").lstrip(":")
        if text not in BUILTINS and "::" not in text:
            text = "::".join(scope + [text])
        return text + ("*" if proxy else "")

    def members(self, body, scope):
        members = []
        for statement in self.statements(body):
            statement = [t for t in statement if not t.startswith("[")]
            if "=" in statement:
                statement = statement[:statement.index("=")]
            members.append((self.qualify(statement[:-1], scope), statement[-1]))
        return members

    @staticmethod
    def statements(body):
        statement = []
        for t in body:
            if t == ";":
                if statement:
                    yield statement
                statement = []
            else:
                statement.append(t)

    def operations(self, body, scope, interface, path):
        operations = []
        for statement in self.statements(body):
            metadata = [t for t in statement if t.startswith("[")]
            statement = [t for t in statement if not t.startswith("[")]
            idempotent = statement[:1] == ["idempotent"]
            if idempotent:
                statement = statement[1:]
            if "(" not in statement or ")" not in statement:
                raise SystemExit("%s: %s: cannot read '%s'" % (path, interface, " ".join(statement)))
            open_ = statement.index("(")
            close = statement.index(")")
            returns = self.qualify(statement[:open_ - 1], scope)
            parameters = []
            for part in self.split(statement[open_ + 1:close]):
                out = part[0] == "out"
                if out:
                    part = part[1:]
                parameters.append((self.qualify(part[:-1], scope), part[-1], out))
            operations.append({"name": statement[open_ - 1], "returns": returns, "idempotent": idempotent,
                               "amd": any('"amd"' in m for m in metadata), "parameters": parameters})
        return operations

    def cxx(self, slice_type):
        if slice_type.endswith("*"):
            return slice_type[:-1] + "Prx"
        if slice_type in BUILTINS:
            return BUILTINS[slice_type]
        kind = self.kinds.get(slice_type, ("?",))[0]
        return slice_type + ("Ptr" if kind == "class" else "")


def c_string(text):
    return '"' + text + '"'


def write(units, out):
    lines = ["// Generated by tests/app/SliceOperations.py from the Slice units in slice/; do not edit.",
             "#pragma once", '#include "SliceMatrix.h"', ""]
    headers = sorted({os.path.relpath(p, units.root)[:-4] + ".h" for p in units.paths})
    lines += ["#include <%s>" % h for h in headers]
    lines += ["", "namespace QxMatrix {", ""]
    # Makers of the units' enumerations, structures and classes, from their
    # members: all declared first, so that each definition may use any other.
    made = [(name, kind, detail) for name, (kind, detail) in sorted(units.kinds.items())
            if not name.startswith("Ice::") and kind in ("enum", "struct", "class")]
    for name, kind, detail in made:
        cxx = units.cxx(name)
        lines.append("template <> struct Make<%s> { static %s value(int i, int depth); };" % (cxx, cxx))
    for name, kind, detail in made:
        cxx = units.cxx(name)
        lines.append("inline %s Make<%s>::value(int i, int depth)" % (cxx, cxx))
        lines.append("{")
        if kind == "enum":
            lines.append("    (void)depth;")
            lines.append("    return static_cast<%s>(i %% %d);" % (name, len(detail)))
        else:
            lines.append("    %s made%s;" % (cxx, " = new " + name + "()" if kind == "class" else ""))
            access = "made->" if kind == "class" else "made."
            for k, (member_type, member) in enumerate(detail):
                lines.append("    %s%s = Make<%s>::value(i + %d, depth + 1);" % (access, member, units.cxx(member_type), k))
            lines.append("    return made;")
        lines.append("}")
    lines.append("")
    lines.append("inline const std::vector<Interface>& interfaces()")
    lines.append("{")
    lines.append("    static const std::vector<Interface> all = {")
    for name, interface in sorted(units.interfaces.items()):
        lines.append("        {%s, {%s}, {" % (c_string("::" + name), ", ".join(c_string("::" + b) for b in interface["bases"])))
        for op in interface["operations"]:
            parameters = ", ".join("{%s, %s, %s}" % (c_string(t), c_string(n), "true" if o else "false")
                                   for t, n, o in op["parameters"])
            ins = [units.cxx(t) for t, _, o in op["parameters"] if not o]
            arguments = ", ".join("Make<%s>::value(i + %d, 0)" % (t, k) for k, t in enumerate(ins))
            prx = units.cxx(name + "*")
            caller = ("[](const Ice::ObjectPrx& target, int i) { (void)i; return "
                      "%s::uncheckedCast(target)->begin_%s(%s); }" % (prx, op["name"], arguments))
            lines.append("            {%s, %s, %s, %s, {%s}, %s}," % (
                c_string(op["name"]), c_string(op["returns"]), "true" if op["idempotent"] else "false",
                "true" if op["amd"] else "false", parameters, caller))
        lines.append("        }},")
    lines.append("    };")
    lines.append("    return all;")
    lines.append("}")
    lines += ["", "} // namespace QxMatrix", ""]
    text = "\n".join(lines)
    if not os.path.exists(out) or open(out, encoding="utf-8").read() != text:
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    root, out = sys.argv[1], sys.argv[2]
    units = Units()
    units.root = root
    units.paths = []
    for folder, _, files in sorted(os.walk(root)):
        for f in sorted(files):
            if f.endswith(".ice"):
                units.paths.append(os.path.join(folder, f))
                units.read(os.path.join(folder, f))
    write(units, out)


if __name__ == "__main__":
    main()
