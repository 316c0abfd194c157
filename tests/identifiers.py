"""Content-addressed identifiers computed independently of the module: XXH3-128 (seed 0) of
the bytes, read as one integer and written in base 62 (0-9, A-Z, a-z), right-aligned in 22
characters padded with "0"."""

import string

import xxhash

ALPHABET = string.digits + string.ascii_uppercase + string.ascii_lowercase


def base62_identifier(data: bytes) -> str:
    value = xxhash.xxh3_128_intdigest(data)
    digits = ""
    while value:
        value, digit = divmod(value, 62)
        digits = ALPHABET[digit] + digits
    return digits.rjust(22, "0")


def text_identifier(canonical_text: str) -> str:
    return base62_identifier(canonical_text.encode())
