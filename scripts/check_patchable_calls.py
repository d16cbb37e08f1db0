#!/usr/bin/env python3
"""Finds callers that rely on more of a patchable game function than the calling convention.

A mod's replacement or hook is patched into a game function's first bytes and keeps only
the calling convention: after the call every call-clobbered register (rax, rcx, rdx, rsi,
rdi, r8-r11, xmm0-xmm15) holds whatever that code left there. A compiler that saw the
function's body may have kept a caller's value in such a register across the call (GCC's
interprocedural register allocation does, unless the function is declared KALVO_FUNC).
This reads the program's disassembly and, after every direct call to a patchable function,
follows the caller's paths with what each of those registers holds that the call did not
leave undefined: a use of an undefined bit is reported, with the caller, the callee, the
place and the register. Moves and bitwise or additive steps carry undefined bits along
rather than count as a use, as compilers combine flag bytes in whole registers (sete cl;
sete dl; or ecx, edx; test cl, cl uses only defined bits).

Usage: check_patchable_calls.py PROGRAM (--source ROOT | --names NAME[,NAME...]) [--expect-found]
  --source  the source tree: a patchable function is one declared "KALVO_FUNC void NAME(" in
            ROOT's translated/, lib/ or src/, or named by a GAME_ROW(address, NAME, size) of
            the game's function tables
  --names   the patchable functions' names (a test program's fixtures, of C linkage)
A function is matched by its unqualified name and the game's signature
(unsigned char*, kalvo_context*), or by its name alone when it has C linkage (--names).
Exit status 0 when no caller relies on a patchable callee, 1 when some do, 2 on an error;
with --expect-found (the check's own test) 0 when some do and 1 when none does.
"""

import argparse
import os
import re
import subprocess
import sys

ALL = (1 << 64) - 1
CLOBBERED = ("rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11") + tuple(f"xmm{i}" for i in range(16))
GAME_SIGNATURE = "(unsigned char*, kalvo_context*)"

# ---- registers -----------------------------------------------------------------------------

BASE = {}
for base, names in {
    "rax": "rax eax ax al ah", "rbx": "rbx ebx bx bl bh", "rcx": "rcx ecx cx cl ch", "rdx": "rdx edx dx dl dh",
    "rsi": "rsi esi si sil", "rdi": "rdi edi di dil", "rbp": "rbp ebp bp bpl", "rsp": "rsp esp sp spl",
}.items():
    for n in names.split():
        BASE[n] = base
for i in range(8, 16):
    for suffix in ("", "d", "w", "b"):
        BASE[f"r{i}{suffix}"] = f"r{i}"
for i in range(32):
    for prefix in ("xmm", "ymm", "zmm"):
        BASE[f"{prefix}{i}"] = f"xmm{i}"


def bits(name):
    """The bits of its register a name covers (a vector register counts as one unit)."""
    if re.fullmatch(r"[abcd]h", name):
        return 0xFF00
    if re.fullmatch(r"[abcd]l|sil|dil|bpl|spl|r\d+b", name):
        return 0xFF
    if re.fullmatch(r"[abcd]x|si|di|bp|sp|r\d+w", name):
        return 0xFFFF
    if re.fullmatch(r"e[a-z]{2}|r\d+d", name):
        return 0xFFFFFFFF
    return ALL


def zero_extends(name):
    """A write to a 32-bit name clears the upper half; a write to a vector register is whole."""
    return bits(name) in (0xFFFFFFFF, ALL)


def names_in(text):
    return [w for w in re.findall(r"[a-z][a-z0-9]*", text) if w in BASE]


# ---- instructions --------------------------------------------------------------------------

NOTHING = {"nop", "nopw", "nopl", "endbr64", "int3", "lfence", "mfence", "sfence", "pause", "cld", "std", "clc",
           "stc", "cmc", "vzeroupper", "prefetcht0", "prefetcht1", "prefetcht2", "prefetchnta", "prefetchw"}
READ_ONLY = {"cmp", "test", "bt", "ucomiss", "ucomisd", "comiss", "comisd", "ptest", "push"}
# Whose first operand is written without being read.
PURE_WRITE = {
    "mov", "movabs", "movzx", "movsx", "movsxd", "lea", "movd", "movq", "movaps", "movapd", "movups", "movupd",
    "movdqa", "movdqu", "pop", "bsf", "bsr", "tzcnt", "lzcnt", "popcnt", "cvttss2si", "cvttsd2si", "cvtss2si",
    "cvtsd2si", "pmovmskb", "movmskps", "movmskpd", "pshufd", "pshuflw", "pshufhw", "cvtdq2ps", "cvttps2dq",
    "cvtps2dq", "cvtdq2pd", "cvtps2pd", "cvtpd2ps", "movbe", "andn", "rorx", "sarx", "shlx", "shrx", "bzhi",
    "pextrd", "pextrq", "pextrw", "pextrb", "movss", "movsd", "movhlps", "movlhps",
    # Scalar operations that keep the upper lanes of their destination: a scalar use of the
    # result never sees those lanes.
    "cvtsi2ss", "cvtsi2sd", "cvtss2sd", "cvtsd2ss", "sqrtss", "sqrtsd", "roundss", "roundsd", "rcpss", "rsqrtss",
}
BITWISE = {"or", "and", "xor"}
ADDITIVE = {"add", "sub", "adc", "sbb"}
# Idioms that set a register whatever it held, when both operands are that register: zeroing,
# all ones (pcmpeq), and sbb, which depends on the carry flag alone.
IDIOMS = {"xor", "sub", "sbb", "pxor", "xorps", "xorpd", "vpxor", "vxorps", "vxorpd", "psubb", "psubw", "psubd",
          "psubq", "vpsubd", "pcmpeqb", "pcmpeqw", "pcmpeqd", "pcmpeqq", "vpcmpeqb", "vpcmpeqd"}
MOVES = {"mov", "movaps", "movapd", "movups", "movupd", "movdqa", "movdqu", "vmovaps", "vmovups", "vmovdqa",
         "vmovdqu"}
JCC = re.compile(r"j(?!mp)[a-z]+")
SETCC = re.compile(r"set[a-z]+")
IMMEDIATE = re.compile(r"-?0x[0-9a-f]+|-?\d+")

LINE = re.compile(r"^\s*([0-9a-f]+):\s+(\S.*)$")
HEADER = re.compile(r"^([0-9a-f]+) <(.*)>:$")
TARGET = re.compile(r"^([0-9a-f]+) <(.*)>$")
PREFIXES = ("lock", "rep", "repz", "repnz", "repe", "repne", "notrack", "bnd", "data16", "cs", "ds")


def split_operands(text):
    parts, depth, current = [], 0, ""
    for ch in text:
        depth += ch == "["
        depth -= ch == "]"
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def parse_instruction(line):
    """(address, mnemonic, operands, target address, target name) of one line; None if it is none."""
    m = LINE.match(line)
    if not m:
        return None
    text = re.sub(r"\s+#\s.*$", "", m.group(2)).strip()  # objdump's comment, not a lambda's "#1"
    if not text or text.startswith(("(", ".")):
        return None
    words = text.split(None, 1)
    mnemonic, rest = words[0], (words[1] if len(words) > 1 else "")
    while mnemonic in PREFIXES and rest:
        words = rest.split(None, 1)
        mnemonic = "rep " + words[0] if mnemonic.startswith("rep") else words[0]
        rest = words[1] if len(words) > 1 else ""
    t = TARGET.match(rest.strip())
    if t:
        return int(m.group(1), 16), mnemonic, [], int(t.group(1), 16), t.group(2)
    rest = re.sub(r"\b(?:QWORD|DWORD|WORD|BYTE|XMMWORD|YMMWORD|TBYTE|FWORD|OWORD) PTR ", "", rest)
    rest = re.sub(r"\b[cdefgs]s:", "", rest)
    return int(m.group(1), 16), mnemonic, split_operands(rest), None, None


class Path:
    """What the registers a call clobbered hold on one path after it: for each one not yet
    written whole again, the bits of it that are defined."""

    def __init__(self, defined):
        self.defined = defined  # base register -> defined bits

    def key(self):
        return frozenset(self.defined.items())

    def of(self, name):
        """The defined bits of a name's register within the name (all of them if untracked)."""
        base = BASE[name]
        return self.defined.get(base, ALL) & bits(name) if base in self.defined else bits(name)

    def use(self, name, wanted=None):
        """A use of a name's bits (or of `wanted` of them): the register, if any is undefined."""
        base = BASE[name]
        wanted = bits(name) if wanted is None else wanted
        if base in self.defined and wanted & ~self.defined[base]:
            del self.defined[base]  # one report a register and path
            return base
        return None

    def write(self, name, defined_within=None):
        """A write of a name, whose bits are defined except outside `defined_within`."""
        base = BASE[name]
        if base not in self.defined:
            return
        within = bits(name) if defined_within is None else defined_within & bits(name)
        if zero_extends(name):
            # The whole register is written: defined above the name, and where `within` says.
            new = (ALL & ~bits(name)) | within
        else:
            new = (self.defined[base] & ~bits(name)) | within
        if new == ALL or base.startswith("xmm") and within == bits(name):
            del self.defined[base]
        else:
            self.defined[base] = new


def step(path, mnemonic, operands):
    """Applies one instruction to the path; returns the registers it uses undefined."""
    used = []

    def use(name, wanted=None):
        r = path.use(name, wanted)
        if r:
            used.append(r)

    if mnemonic in NOTHING or (mnemonic == "xchg" and len(operands) == 2 and operands[0] == operands[1]):
        return used
    if mnemonic.startswith("rep "):  # a string operation repeated rcx times
        op = mnemonic[4:]
        for name in ["rcx"] + (["rsi"] if op in ("movs", "cmps", "lods", "outs") else []) + \
                (["rdi"] if op in ("movs", "stos", "cmps", "scas", "ins") else []) + \
                (["rax"] if op in ("stos", "scas") else []):
            use(name)
        path.write("rcx")
        return used
    for o in operands:
        if "[" in o:  # an address: its registers are used whole
            for name in names_in(o[o.index("["):]):
                use(BASE[name])
    regs = [o if o in BASE else None for o in operands]
    if mnemonic in READ_ONLY or JCC.fullmatch(mnemonic):
        for r in regs:
            if r:
                use(r)
        return used
    if mnemonic in ("cdqe", "cwde"):
        use("eax" if mnemonic == "cdqe" else "ax")
        path.write("rax")
        return used
    if mnemonic in ("cqo", "cdq", "cwd"):
        use("rax")
        path.write("rdx")
        return used
    if mnemonic in ("div", "idiv", "mul") or (mnemonic == "imul" and len(operands) == 1):
        for name in ["rax", "rdx"] + [r for r in regs if r]:
            use(name)
        path.write("rax")
        path.write("rdx")
        return used
    if mnemonic in ("xchg", "xadd", "cmpxchg"):
        for r in regs:
            if r:
                use(r)
        for r in regs:
            if r:
                path.write(r)
        return used
    if not operands:
        return used
    dest, sources = regs[0], [r for r in regs[1:] if r]
    if SETCC.fullmatch(mnemonic):
        if dest:
            path.write(dest)
        return used
    if dest and len(operands) >= 2 and mnemonic in IDIOMS and len(set(operands)) == 1:
        path.write(dest)
        return used
    if dest and mnemonic.startswith("cmov") and len(operands) == 2:
        # Either the old value or the source: defined where both are.
        path.write(dest, path.of(dest) & (path.of(sources[0]) if sources else ALL))
        return used
    if dest and mnemonic in MOVES and len(operands) == 2 and sources:
        # A copy carries what is undefined along (from a name of the same size).
        if bits(sources[0]) == bits(dest):
            path.write(dest, path.of(sources[0]))
        else:
            use(sources[0])
            path.write(dest)
        return used
    if dest and len(operands) == 2 and (mnemonic in BITWISE or mnemonic in ADDITIVE):
        source = operands[1]
        if source in BASE:
            if bits(source) != bits(dest):
                use(source)
                other = ALL
            else:
                other = path.of(source)
        else:
            other = ALL  # an immediate or memory: defined
        mine = path.of(dest)
        if mnemonic == "and" and IMMEDIATE.fullmatch(source):
            result = mine | (~int(source, 0) & ALL)  # bits forced to 0 are defined
        elif mnemonic == "or" and IMMEDIATE.fullmatch(source):
            result = mine | (int(source, 0) & ALL)  # bits forced to 1 are defined
        elif mnemonic in BITWISE:
            result = mine & other
        else:
            both = mine & other
            result = both & ~(both + 1)  # a sum is defined up to its first undefined bit
            result = result if both & 1 else 0
        path.write(dest, result)
        return used
    if mnemonic == "imul" and len(operands) == 3:
        pure = True
    elif mnemonic.startswith("v") and len(operands) == 3:
        pure = True  # three-operand vector forms make the destination from the other two
    else:
        pure = mnemonic in PURE_WRITE or (mnemonic.startswith("vmov") and len(operands) == 2)
    for r in sources:
        use(r)
    if dest:
        if not pure:
            use(dest)
        path.write(dest)
    return used


# ---- the program ---------------------------------------------------------------------------

def unqualified(name, c_linkage):
    """The name without namespaces and parameters, if it has the game's signature (or, with
    c_linkage, no parameters shown: a function of C linkage); None otherwise."""
    if name.endswith("@plt") or "+0x" in name:
        return None
    if "(" in name:
        if not name.endswith(GAME_SIGNATURE):
            return None
        name = name[: -len(GAME_SIGNATURE)]
    elif not c_linkage:
        return None
    return name.rsplit("::", 1)[-1]


def source_names(root):
    names = set()
    for folder in ("translated", "lib", "src"):
        for base, _, files in os.walk(os.path.join(root, folder)):
            for f in files:
                if not f.endswith((".h", ".cpp")):
                    continue
                with open(os.path.join(base, f), encoding="utf-8", errors="replace") as text:
                    content = text.read()
                names |= set(re.findall(r"\bKALVO_FUNC\s+void\s+(\w+)\s*\(", content))
                if f == "functions.cpp":
                    names |= set(re.findall(r"GAME_ROW\(\s*0x[0-9A-Fa-f]+\s*,\s*(\w+)\s*,", content))
    return names


# A function's cold part: GCC moves a function's unlikely paths into a symbol of their own,
# "NAME.cold" ("NAME [clone .cold]" once demangled), which the hot part jumps into and which may
# jump back. Its code is the caller's own.
COLD = re.compile(r"^(.*?)(?:\.cold(?:\.\d+)?| \[clone \.cold(?:\.\d+)?\])$")


def read_functions(program, wanted_line):
    """{start: (name, instructions)} of the functions with a line wanted_line(line) takes, with
    their cold parts' instructions appended, and the names of all functions."""
    functions, names = {}, set()
    # The linker places cold parts (.text.unlikely) before the hot code, so a function's cold
    # part is usually known when the function is read; one that comes later sends the caller
    # to a second reading.
    cold, wanted_cold, late, kept = {}, set(), set(), set()
    name, start, lines, wanted = None, None, [], False

    def finish():
        if name is None:
            return
        c = COLD.match(name)
        if c:
            cold.setdefault(c.group(1), []).extend(lines)
            if wanted:
                wanted_cold.add(c.group(1))
                if c.group(1) in names and c.group(1) not in kept:
                    late.add(c.group(1))
        elif wanted or name in wanted_cold:
            functions[start] = (name, lines)
            kept.add(name)

    def read(keep_only=None):
        nonlocal name, start, lines, wanted
        proc = subprocess.Popen(["objdump", "-d", "-C", "-M", "intel", "--no-show-raw-insn", "-w", program],
                                stdout=subprocess.PIPE, text=True, errors="replace")
        name, start, lines, wanted = None, None, [], False
        for raw in proc.stdout:
            m = HEADER.match(raw.rstrip("\n"))
            if m:
                if keep_only is None:
                    finish()
                elif name in keep_only:
                    functions[start] = (name, lines)
                start, name, lines, wanted = int(m.group(1), 16), m.group(2), [], False
                names.add(name)
            elif name is not None and (keep_only is None or name in keep_only):
                lines.append(raw)
                wanted = wanted or ("call" in raw and wanted_line(raw))
        if keep_only is None:
            finish()
        elif name in keep_only:
            functions[start] = (name, lines)
        if proc.wait() != 0:
            sys.exit(f"objdump could not read {program}")

    read()
    if late:
        read(late)
    for at, (n, hot) in list(functions.items()):
        if n in cold:
            functions[at] = (n, hot + cold[n])
    return {a: (n, [i for i in map(parse_instruction, ls) if i]) for a, (n, ls) in functions.items()}, names


def reliances(functions, is_patchable, is_game_function):
    found = []
    for caller, code in functions.values():
        index_of = {address: i for i, (address, *_rest) in enumerate(code)}
        for i, (_address, mnemonic, _operands, target, callee) in enumerate(code):
            if mnemonic != "call" or target is None or not is_patchable(callee):
                continue
            work = [(i + 1, Path({r: 0 for r in CLOBBERED}))]
            seen = set()
            steps = 0
            while work and steps < 20000:
                at, path = work.pop()
                while at < len(code) and path.defined and (at, path.key()) not in seen:
                    seen.add((at, path.key()))
                    steps += 1
                    a, m, ops, tgt, tname = code[at]
                    text = f"{m} {tname or ', '.join(ops)}".strip()
                    if m in ("ret", "hlt", "ud2") or m.startswith("int"):
                        break
                    # A jump within the caller, its cold part included, goes on there.
                    if m == "jmp" and tgt in index_of:
                        at = index_of[tgt]
                        continue
                    if m in ("call", "jmp"):
                        # Another game function takes its arguments in rdi and rsi; any other
                        # call or a jump out of the caller ends what this call decides.
                        if tname is not None and is_game_function(tname):
                            for name in ("rdi", "rsi"):
                                r = path.use(name)
                                if r:
                                    found.append((caller, callee, a, r, f"passed to {tname}"))
                        if m == "jmp" and ops:  # an indirect jump: its address is used
                            for name in names_in(" ".join(ops)):
                                r = path.use(BASE[name])
                                if r:
                                    found.append((caller, callee, a, r, text))
                        break
                    for r in step(path, m, ops):
                        found.append((caller, callee, a, r, text))
                    if JCC.fullmatch(m) and tgt in index_of:
                        work.append((index_of[tgt], Path(dict(path.defined))))
                    at += 1
    return found


def main():
    parser = argparse.ArgumentParser(description="Callers relying on a patchable game function's registers.")
    parser.add_argument("program")
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--source")
    group.add_argument("--names")
    parser.add_argument("--expect-found", action="store_true")
    args = parser.parse_args()
    patchable = source_names(args.source) if args.source else {n for n in args.names.split(",") if n}
    c_linkage = args.names is not None
    if not patchable:
        print("no patchable functions named", file=sys.stderr)
        return 2

    def is_game_function(name):
        return unqualified(name, c_linkage) is not None

    def is_patchable(name):
        return unqualified(name, c_linkage) in patchable

    call = re.compile(r"\scall\s+[0-9a-f]+ <(.*)>$")

    def calls_patchable(line):
        m = call.search(line.rstrip("\n"))
        return m is not None and is_patchable(m.group(1))

    functions, names = read_functions(args.program, calls_patchable)
    defined = {n for n in names if is_patchable(n)}
    if not defined:
        print(f"none of the {len(patchable)} patchable functions is in {args.program}", file=sys.stderr)
        return 2
    found = reliances(functions, is_patchable, is_game_function)
    for caller, callee, address, register, text in found:
        print(f"{caller} at {address:#x} uses {register} as {callee} left it: {text}")
    print(f"{len(defined)} patchable functions; {len(found)} uses of a register a call left undefined, "
          f"in {len({f[0] for f in found})} callers of {len({f[1] for f in found})} of them")
    if args.expect_found:
        return 0 if found else 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
