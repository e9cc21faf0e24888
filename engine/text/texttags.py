#!/usr/bin/env python3
"""Finds parameter tag names for given StrHashI values.

A template names a parameter slot with a tag whose StrHashI over the five
characters after '%' equals the slot's hash. The last step of the hash is solved
for the fifth character from the state after each four-letter prefix, so a name
is found in seconds: four capital letters (or digits, or a wide first character,
when letters alone give none) and one UTF-16 code unit (no surrogate, none of
% " [ ] \\, not a lower-case ASCII letter, at least 0x20).

For fix-up spans whose tag ends with a double quote (the quoted argument
follows), "--quote N" finds N capital letters, one searched code unit and the
quote: the code unit before the quote is tried over all its 65536 values.

Usage: texttags.py [--quote N] 0x5829E095 [more hashes...]
"""
import itertools
import string
import sys

TABLE = [0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D,
         0x726F48ED, 0xCE1C088C, 0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27,
         0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F]
M = 0xFFFFFFFF


def step(state, c):
    h, acc, result = state
    if ord('a') <= c <= ord('z'):
        c -= 32
    h = (c ^ (h << 3)) & M
    acc = (acc + TABLE[h & 15]) & M
    return h, acc, result ^ ((acc + h) & M)


def str_hash_i(text):
    state = (0xE2C15C9D, 0x2170A28A, 0x325D1EAE)
    for ch in text:
        state = step(state, ord(ch))
    return state[2]


def good(c):
    return 0x20 <= c < 0x10000 and not 0xD800 <= c < 0xE000 and chr(c) not in '%"[]\\' and \
        not ord('a') <= c <= ord('z')


def wide_first():
    # ASCII prefixes reach few values of the hash's high bits; a wide first
    # character reaches the others.
    for tail in itertools.product('ABCDEFGH', repeat=3):
        for first in range(0x100, 0x10000):
            if good(first):
                yield (chr(first),) + tail


def find(target):
    for prefix in itertools.chain(itertools.product(string.ascii_uppercase, repeat=4),
                                  itertools.product(string.digits + string.ascii_uppercase,
                                                    repeat=4), wide_first()):
        state = (0xE2C15C9D, 0x2170A28A, 0x325D1EAE)
        for ch in prefix:
            state = step(state, ord(ch))
        h, acc, result = state
        want = target ^ result  # == acc' + h'
        for n in range(16):
            h2 = (want - acc - TABLE[n]) & M
            if h2 & 15 != n:
                continue
            c = h2 ^ ((h << 3) & M)
            if good(c):
                name = ''.join(prefix) + chr(c)
                assert str_hash_i(name) == target
                return name
    return None


def find_quoted(target, letters):
    for prefix in itertools.product(string.ascii_uppercase, repeat=letters):
        state = (0xE2C15C9D, 0x2170A28A, 0x325D1EAE)
        for ch in prefix:
            state = step(state, ord(ch))
        for c in range(0x20, 0x10000):
            if not good(c) or c == ord('"') or c == ord(']'):
                continue
            if step(step(state, c), ord('"'))[2] == target:
                return ''.join(prefix) + chr(c) + '"'
    return None


if __name__ == '__main__':
    args = sys.argv[1:]
    quote = None
    if args[:1] == ['--quote']:
        quote = int(args[1])
        args = args[2:]
    for arg in args:
        name = find(int(arg, 16)) if quote is None else find_quoted(int(arg, 16), quote)
        words = ', '.join('0x%04X' % ord(ch) for ch in name)
        print('0x%08X  %s  {%s}' % (int(arg, 16), name.encode('unicode_escape').decode(), words))
