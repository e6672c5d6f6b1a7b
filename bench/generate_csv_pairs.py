"""Writes the CSV pairs of bench/csv_compare.sh.

    generate_csv_pairs.py narrow ROWS LEFT RIGHT
        ROWS rows x 8 columns with an id column, in the same order on both sides; every
        (ROWS / 10,000)th row has its qty raised by one on the right.
    generate_csv_pairs.py wide ROWS LEFT RIGHT
        ROWS rows x 24 columns with an id column: quoted texts holding commas, line breaks and
        doubled quotes, empty cells, numbers; the right side has its rows in another order (blocks
        of rows moved and shuffled), 1% of the rows with one or two cells changed, 0.2% of the rows
        removed and as many new ones added.
"""
import random
import sys

CITIES = ["Oslo", "Rome", "Lima", "Kyiv", "Doha", "Riga", "Baku"]
WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa", "lambda", "mu"]


def narrow(count, left, right):
    step = max(count // 10_000, 1)
    header = "id,name,qty,price,tag,note,score,city\n"
    for path, changed in ((left, False), (right, True)):
        with open(path, "w") as out:
            out.write(header)
            for i in range(count):
                qty = i % 97 + (1 if changed and i % step == 0 else 0)
                out.write(f"{i},item {i},{qty},{i * 0.25:.2f},tag{i % 13},note{i % 100},{i / 7:.5f},{CITIES[i % 7]}\n")


def quoted(text):
    return '"' + text.replace('"', '""') + '"'


def wide_row(rng, key):
    words = lambda n: " ".join(rng.choice(WORDS) for _ in range(n))
    cells = [
        f"K{key:08d}",
        quoted(f"{words(2)}, {words(1)}"),
        str(rng.randrange(1_000_000)),
        f"{rng.random() * 1000:.3f}",
        rng.choice(CITIES),
        "" if rng.random() < 0.3 else words(1),
        quoted(words(rng.randrange(1, 6))),
        str(rng.randrange(-500, 500)),
        f"2024-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d}",
        quoted(f'{words(1)} "{words(1)}" {words(1)}') if rng.random() < 0.05 else words(1),
        "true" if rng.random() < 0.5 else "false",
        f"{rng.random():.6f}",
        quoted(f"{words(1)}\n{words(1)}") if rng.random() < 0.02 else words(2),
    ]
    while len(cells) < 24:
        cells.append(str(rng.randrange(100_000)) if len(cells) % 2 else words(1))
    return cells


def wide(count, left, right):
    rng = random.Random(90)
    header = ",".join(["key"] + [f"c{i}" for i in range(1, 24)]) + "\n"
    rows = [wide_row(rng, i) for i in range(count)]
    with open(left, "w", newline="") as out:
        out.write(header)
        for cells in rows:
            out.write(",".join(cells) + "\r\n")
    changed = [list(cells) for cells in rows]
    for i in rng.sample(range(count), count // 100):
        for column in rng.sample(range(1, 24), rng.randrange(1, 3)):
            changed[i][column] = quoted(f"changed {i}, {column}") if column % 3 == 0 else str(rng.randrange(10**6))
    removed = set(rng.sample(range(count), count // 500))
    kept = [cells for i, cells in enumerate(changed) if i not in removed]
    # Blocks of rows moved elsewhere, and shuffled within some blocks.
    block = 1000
    blocks = [kept[i:i + block] for i in range(0, len(kept), block)]
    rng.shuffle(blocks)
    for b in blocks[::7]:
        rng.shuffle(b)
    reordered = [cells for b in blocks for cells in b]
    for n in range(count // 500):
        reordered.insert(rng.randrange(len(reordered) + 1), wide_row(rng, count + n))
    with open(right, "w", newline="") as out:
        out.write(header)
        for cells in reordered:
            out.write(",".join(cells) + "\r\n")


if __name__ == "__main__":
    shape, count, left, right = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    {"narrow": narrow, "wide": wide}[shape](count, left, right)
