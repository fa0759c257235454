"""Writes a 10,000-student list as CSV and as XLSX, laid out like the
student template (headings in the first row)."""
import csv
import sys

import openpyxl

out_dir, count = sys.argv[1], int(sys.argv[2])
headings = ["NIS / No. Peserta*", "Nama Lengkap Siswa*", "Jenis Kelamin (L/P)", "NISN", "Kelas*", "Sesi",
            "Password", "Nama Sekolah", "Kabupaten / Wilayah"]
rows = [[str(100000 + i), f"Siswa Nomor {i}", "L" if i % 2 else "P", f"00{7100000000 + i}",
         f"XII IPA {i % 12 + 1}", f"Sesi {i % 3 + 1}", f"pw{i:06d}", f"SMA Negeri {i % 40 + 1}",
         "Kota Semarang"] for i in range(count)]

with open(f"{out_dir}/students.csv", "w", newline="") as f:
    writer = csv.writer(f, delimiter=";")
    writer.writerow(headings)
    writer.writerows(rows)

book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Data Siswa"
sheet.append(headings)
for row in rows:
    sheet.append(row)
book.save(f"{out_dir}/students.xlsx")
