"""A teacher's Word document for the import benchmark: QUESTIONS numbered
questions with five lettered options and a key line each, and PICTURES of
them with a picture of about 40 KB after the question text.
Written by python-docx (Debian's python3-docx) under Debian's python3."""
import io
import random
import struct
import sys
import zlib

import docx


def png(width, height, seed):
    rng = random.Random(seed)
    rows = b"".join(b"\x00" + bytes(rng.getrandbits(8) for _ in range(width * 3)) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b"")


def main(path, questions, pictures):
    document = docx.Document()
    every = max(1, questions // max(1, pictures))
    for number in range(1, questions + 1):
        paragraph = document.add_paragraph(f"{number}. Perhatikan pernyataan berikut tentang ")
        paragraph.add_run("fotosintesis").bold = True
        paragraph.add_run(" pada tumbuhan hijau. Manakah yang benar?")
        if pictures and number % every == 0 and number // every <= pictures:
            document.add_paragraph().add_run().add_picture(io.BytesIO(png(120, 110, number)))
        for letter in "ABCDE":
            document.add_paragraph(f"{letter}. Pilihan {letter} untuk soal nomor {number}")
        document.add_paragraph(f"Kunci: {'ABCDE'[number % 5]}")
    document.save(path)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
