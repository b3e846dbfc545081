#!/usr/bin/env python3
"""Reads a CSV table with the csv module and checks every number against the text export of the
same measurement. Prints "rows R, values V, empty E" when everything agrees; otherwise the first
difference and exit status 1."""
import csv
import sys

FACTORS = {  # CSV column: (export column, factor from the export's SI units)
    "alpha_uV_per_K": ("Alpha", 1e6),
    "sigma_S_per_cm": ("Sigma", 0.01),
    "kappa_W_per_mK": ("Kappa", 1.0),
    "kappa_corr_W_per_mK": ("KappaCorr", 1.0),
    "z_1e-3_per_K": ("Z", 1e3),
    "z_corr_1e-3_per_K": ("ZCorr", 1e3),
}


def export_rows(path):
    """(sample, tref) -> {column: text} from the tab-separated export."""
    rows, sample, header = {}, None, None
    with open(path, newline="") as f:
        for line in f.read().split("\r\n"):
            cells = [c.strip() for c in line.split("\t")]
            if line.startswith("Sample #"):
                sample = int(line[len("Sample #"):line.index(".")])
                header = None
            elif sample is not None and cells[0] == "#":
                header = True
            elif header and len(cells) > 20:
                named = {}
                # The property block is the last seven cells before the trailing tab.
                for name, value in zip(["Tavr", "Alpha", "Sigma", "Kappa", "Z", "KappaCorr", "ZCorr"], cells[-8:-1]):
                    named[name] = value
                rows[(sample, float(cells[1]))] = named
    return rows


def fail(message):
    print(message)
    sys.exit(1)


def main(csv_path, txt_path):
    expected = export_rows(txt_path)
    values = empty = 0
    with open(csv_path, newline="") as f:
        reader = csv.DictReader(f)
        if (reader.fieldnames[:4] != ["sample", "dev_id", "in_use", "tref_K"] or reader.fieldnames[11] != "zt"
                or reader.fieldnames[12:] != ["u_" + c for c in reader.fieldnames[4:12]]):
            fail("header: %r" % reader.fieldnames)
        rows = list(reader)
    if len(rows) != len(expected):
        fail("%d rows, the export has %d" % (len(rows), len(expected)))
    for row in rows:
        key = (int(row["sample"]), float(row["tref_K"]))
        if key not in expected:
            fail("row %r is not in the export" % (key,))
        exp = expected[key]
        if exp["Tavr"] == "-":
            if any(row[c] for c in list(FACTORS) + ["tavr_K", "zt"]):
                fail("row %r should be empty" % (key,))
            empty += len(FACTORS) + 2
            continue
        if abs(float(row["tavr_K"]) - float(exp["Tavr"])) > 0.005 + 1e-9:
            fail("tavr of %r: %s, export %s" % (key, row["tavr_K"], exp["Tavr"]))
        for column, (name, factor) in FACTORS.items():
            if exp[name] == "-":
                if row[column] != "":
                    fail("%s of %r should be empty" % (column, key))
                empty += 1
                continue
            want = float(exp[name]) * factor
            got = float(row[column])
            if abs(got - want) > 1e-11 * abs(want):
                fail("%s of %r: %r, export gives %r" % (column, key, got, want))
            values += 1
        if exp["ZCorr"] != "-":
            zt = float(exp["ZCorr"]) * float(row["tavr_K"])
            if abs(float(row["zt"]) - zt) > 1e-11 * abs(zt):
                fail("zt of %r: %s, expected %r" % (key, row["zt"], zt))
            values += 1
    print("rows %d, values %d, empty %d" % (len(rows), values, empty))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
