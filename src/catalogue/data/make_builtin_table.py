#!/usr/bin/env python3
"""Writes builtin_satellites.tsv, the catalogue's built-in rows.

The table is five runs of satellites separated by four rows repeating the column captions:
an older list (181 rows, co-located satellites joined with commas, most with a SatcoDX page),
then four snapshots of a later list sorted east before west by position (180, 180, 180, 181 rows,
co-located satellites joined with "/", families with " & " in the first snapshot, " _ " later).
Each row: name, E/W, whole degrees, tenths, "0", "0", listing page, SatcoDX page or "0".
Run from this folder: python3 make_builtin_table.py  (checks the counts and fails when they drift)
"""
import collections
import sys

LYNGSAT = "http://www.lyngsat.com/"
SATCODX = "http://www.satcodx.com/"

# The later list: hemisphere, position, name ("&" joins families), LyngSat page.
LATER = """
E 2.8 Rascom 1|ras1
E 3.1 Eutelsat 3A|eutelsat3a
E 4.0 Eurobird 4A|eb4
E 4.8 Sirius 4|sirius4
E 5.0 Sirius 3|sirius3
E 7.0 Eutelsat W3A|w3a
E 9.0 Eurobird 9A|eb9
E 10.0 Eutelsat W2A|w2a
E 13.0 Hot Bird 6/8/9|hotbird
E 16.0 Eutelsat W2M & Eurobird 16|w2m
E 17.0 Amos 5i|amos5i
E 19.2 Astra 1F/1G/1H/1KR/1L/1M|astra19
E 20.0 Arabsat 2C|arab2c
E 21.5 Eutelsat W6|w6
E 23.5 Astra 1E/3A|astra23
E 25.5 Eurobird 2|eb2
E 26.0 Badr 4/6 & Arabsat 2D|badr
E 28.2 Astra 2A/2B/2D|astra28
E 28.5 Eurobird 1|eb1
E 30.5 Arabsat 2B|arab2b
E 31.5 Astra 1D|astra1d
E 33.0 Eurobird 3|eb3
E 33.0 Intelsat 802|is802
E 36.0 Eutelsat W4/W7 & Sesat 1|w4
E 38.0 Paksat 1|paksat1
E 39.0 Hellas Sat 2|hellas2
E 40.0 Express AM1|eam1
E 42.0 Turksat 2A/3A|turksat
E 44.0 Thuraya 2|thuraya2
E 45.0 Intelsat 12|is12
E 47.5 Intelsat 10|is10
E 49.0 Yamal 202|yamal202
E 53.0 Express AM22|eam22
E 53.6 Gorizont 32|gor32
E 55.0 Insat 3E|insat3e
E 56.0 Bonum 1|bonum1
E 57.0 NSS 703|nss703
E 60.0 Intelsat 904|is904
E 62.0 Intelsat 902|is902
E 64.2 Intelsat 906|is906
E 66.0 Intelsat 704|is704
E 68.5 Intelsat 7/10|is7
E 70.5 Eutelsat W5|w5
E 72.0 Intelsat 4|is4
E 74.0 Insat 3C/4CR|insat3c
E 75.0 ABS 1|abs1
E 76.5 Apstar 2R|apstar2r
E 78.5 Thaicom 2/5|thaicom5
E 80.0 Express AM2|eam2
E 83.0 Insat 2E/4A|insat4a
E 85.2 Intelsat 709|is709
E 87.5 Chinasat 5A|chinasat5a
E 88.0 ST 1|st1
E 90.0 Yamal 201|yamal201
E 91.5 Measat 3/3A|measat3
E 92.2 Chinasat 9|chinasat9
E 93.5 Insat 3A/4B|insat3a
E 95.0 NSS 6|nss6
E 96.5 Express AM33|eam33
E 100.5 AsiaSat 2|asiasat2
E 103.0 Express A2 & KazSat 1|ea2
E 105.5 AsiaSat 3S|asiasat3
E 107.7 Cakrawarta 1|cakrawarta1
E 108.0 Telkom 1|telkom1
E 108.2 NSS 11|nss11
E 110.0 BSat 1A/2A/2C & N-Sat 110|bsat
E 110.5 Sinosat 1|sinosat1
E 113.0 Koreasat 5|koreasat5
E 113.0 Palapa C2|palapac2
E 115.5 Chinasat 6B|chinasat6b
E 116.0 Koreasat 3|koreasat3
E 118.0 Telkom 2|telkom2
E 119.5 Thaicom 4|thaicom4
E 120.0 Thaicom 1A|thaicom1a
E 122.2 AsiaSat 4|asiasat4
E 124.0 JCSAT 4A|jcsat4a
E 125.0 Chinasat 6A|chinasat6a
E 128.0 JCSAT 3A|jcsat3a
E 132.0 Vinasat 1 & JCSAT 5A|vinasat1
E 134.0 Apstar 6|apstar6
E 138.0 Telstar 18|telstar18
E 140.0 Express AM3|eam3
E 144.0 Superbird C2|superbirdc2
E 145.0 Gorizont 33|gor33
E 146.0 Agila 2|agila2
E 148.0 Measat 2|measat2
E 150.0 JCSAT 1B|jcsat1b
E 152.0 Optus D2|optusd2
E 154.0 JCSAT 2A|jcsat2a
E 156.0 Optus C1/D3|optusc1
E 158.0 Superbird A2|superbirda2
E 160.0 Optus D1|optusd1
E 162.0 Superbird B2|superbirdb2
E 164.0 Optus B3|optusb3
E 166.0 Intelsat 8|is8
E 169.0 Intelsat 2|is2
E 172.0 AMC 23|amc23
E 180.0 Intelsat 701|is701
W 0.8 Thor 2/3/5|1west
W 1.0 Intelsat 10-02|is1002
W 4.0 Amos 1/2/3|amos
W 5.0 Atlantic Bird 3|ab3
W 7.0 Nilesat 101/102 & Atlantic Bird 4|nilesat
W 8.0 Atlantic Bird 2 & Telecom 2D|ab2
W 11.0 Express A3|ea3
W 12.5 Atlantic Bird 1|ab1
W 14.0 Express A4|ea4
W 15.0 Telstar 12|telstar12
W 18.0 Intelsat 901|is901
W 20.0 Intelsat 603|is603
W 22.0 NSS 7|nss7
W 24.5 Intelsat 905|is905
W 27.5 Intelsat 907|is907
W 30.0 Hispasat 1C/1D|hispasat
W 30.0 Spainsat|spainsat
W 31.5 Intelsat 801|is801
W 34.5 Intelsat 903|is903
W 37.5 NSS 10 & Telstar 11|nss10
W 40.5 NSS 806|nss806
W 43.0 Intelsat 3R/6B|is3r
W 43.1 Intelsat 11|is11
W 45.0 Intelsat 1R|is1r
W 50.0 Intelsat 705|is705
W 53.0 Intelsat 707|is707
W 55.5 Intelsat 805 & Galaxy 11|is805
W 58.0 Intelsat 9|is9
W 61.0 Amazonas 1|amazonas
W 61.5 Echostar 3/12|echo3
W 63.0 Brasilsat B3|bsb3
W 63.0 Estrela do Sul 1|telstar14
W 65.0 Star One C1|starc1
W 65.0 Brasilsat B2|bsb2
W 70.0 Star One C2|starc2
W 71.8 Nahuel 1|nahuel1
W 72.0 AMC 6|amc6
W 72.5 DirecTV 1R|dtv1r
W 74.0 Galaxy 9|g9
W 77.0 Echostar 4|echo4
W 79.0 AMC 5|amc5
W 82.0 Nimiq 2/4|nimiq4
W 83.0 AMC 9|amc9
W 84.0 Brasilsat B4|bsb4
W 85.0 AMC 16|amc16
W 87.0 AMC 3|amc3
W 89.0 Galaxy 28|g28
W 91.0 Galaxy 17|g17
W 91.1 Nimiq 1|nimiq1
W 93.0 Galaxy 26|g26
W 95.0 Galaxy 3C|g3c
W 97.0 Galaxy 19|g19
W 97.0 Galaxy 25|g25
W 99.0 Galaxy 16|g16
W 101.0 DirecTV 4S/8 & AMC 4|dtv4s
W 101.0 DirecTV 9S|dtv9s
W 102.8 DirecTV 10/11/12 & Spaceway 1/2|dtv10
W 103.0 AMC 1|amc1
W 105.0 AMC 15/18|amc15
W 107.3 Anik F1/F1R|anikf1
W 110.0 Echostar 10/11|echo10
W 110.0 DirecTV 5|dtv5
W 111.1 Anik F2|anikf2
W 113.0 Satmex 6|satmex6
W 114.9 Solidaridad 2|solid2
W 116.8 Satmex 5|satmex5
W 118.7 Anik F3|anikf3
W 119.0 DirecTV 7S & Echostar 7|dtv7s
W 121.0 Galaxy 23|g23
W 121.0 Echostar 9|echo9
W 123.0 Galaxy 18|g18
W 123.0 Galaxy 10R|g10r
W 125.0 Galaxy 14 & AMC 21|g14
W 127.0 Galaxy 13/Horizons 1|g13
W 129.0 Ciel 2|ciel2
W 129.0 Galaxy 27|g27
W 131.0 AMC 11|amc11
W 133.0 Galaxy 15|g15
W 135.0 AMC 10|amc10
W 137.0 AMC 7|amc7
W 139.0 AMC 8|amc8
W 148.0 Echostar 1/2|echo1
W 177.0 NSS 9|nss9
"""

# Rows each of the first three snapshots lacks (they were off the listing at the time).
MISSING_FROM = {2: "Intelsat 603", 3: "Amos 5i", 4: "Bonum 1"}

# The older list, going round the arc westwards from 96.5 east. "*" marks a row without a SatcoDX
# page. Rows of the pool of whole-degree positions are taken as far as the counts need them.
OLDER = """
E 96.5 Express AM33|eam33|*
E 95.0 NSS 6|nss6
E 93.5 Insat 3A, 4B|insat3a
E 91.5 Measat 1, 3|measat3
E 90.0 Yamal 201|yamal201
E 88.0 ST 1|st1
E 87.5 Zhongwei 1|chinasat5a
E 85.2 Intelsat 709|is709
E 83.0 Insat 2E, 4A|insat4a
E 80.0 Express AM2|eam2
E 78.5 Thaicom 2, 5|thaicom5
E 76.5 Apstar 2R|apstar2r
E 75.0 ABS 1|abs1|*
E 74.0 Insat 3C, 4CR|insat3c
E 72.0 Intelsat 4|is4
E 70.5 Eutelsat W5|w5
E 68.5 Intelsat 7, 10|is7
E 66.0 Intelsat 704|is704
E 64.2 Intelsat 906|is906
E 62.0 Intelsat 902|is902
E 60.0 Intelsat 904|is904
E 57.0 NSS 703|nss703
E 56.0 Bonum 1|bonum1
E 55.0 Insat 3E|insat3e
E 53.6 Gorizont 32|gor32|*
E 53.0 Express AM22|eam22
E 49.0 Yamal 202|yamal202
E 47.5 Intelsat 10|is10
E 45.0 Intelsat 12|is12
E 44.0 Thuraya 2|thuraya2|*
E 42.0 Turksat 2A, 3A|turksat
E 40.0 Express A1R|ea1r|*
E 40.0 Express AM1|eam1
E 39.0 Hellas Sat 2|hellas2
E 38.0 Paksat 1|paksat1
E 36.0 Eutelsat W4, W7, Sesat 1|w4
E 33.0 Eurobird 3, Intelsat 802|eb3
E 31.5 Astra 1D|astra1d
E 30.5 Arabsat 2B|arab2b
E 28.5 Eurobird 1|eb1
E 28.2 Astra 2A, 2B, 2D|astra28
E 26.0 Badr 3, 4, Arabsat 2D|badr
E 25.5 Eurobird 2|eb2
E 23.5 Astra 1E, 3A|astra23
E 21.5 Eutelsat W6|w6
E 20.0 Arabsat 2C|arab2c
E 19.2 Astra 1E, 1F, 1G, 1H, 1KR, 1L|astra19
E 16.0 Eutelsat W2M|w2m
E 15.8 Eurobird 16|eb16|*
E 13.0 Hot Bird 6, 7A, 8|hotbird
E 10.0 Eutelsat W1, W2A|w2a
E 9.0 Eurobird 9|eb9
E 7.0 Eutelsat W3A|w3a
E 5.0 Sirius 3|sirius3
E 4.8 Sirius 2|sirius2
E 4.8 Sirius 4|sirius4|*
E 3.1 Eutelsat W3|eutelsat3a|*
E 2.8 Rascom 1|ras1|*
W 0.8 Thor 3, 5|1west
W 1.0 Intelsat 10-02|is1002
W 4.0 Amos 1, 2|amos
W 5.0 Atlantic Bird 3|ab3
W 7.0 Nilesat 101, 102, Atlantic Bird 4|nilesat
W 8.0 Atlantic Bird 2, Telecom 2D|ab2
W 11.0 Express A3|ea3
W 12.5 Atlantic Bird 1|ab1
W 14.0 Express A4|ea4
W 15.0 Telstar 12|telstar12
W 18.0 Intelsat 901|is901
W 20.0 Intelsat 603|is603
W 22.0 NSS 7|nss7
W 24.5 Intelsat 905|is905
W 27.5 Intelsat 907|is907
W 30.0 Hispasat 1C, 1D|hispasat
W 30.0 Spainsat|spainsat|*
W 31.5 Intelsat 801|is801
W 34.5 Intelsat 903|is903
W 37.5 NSS 10, Telstar 11|nss10
W 40.5 NSS 806|nss806
W 43.0 Intelsat 3R, 6B|is3r
W 43.1 Intelsat 11|is11|*
W 45.0 Intelsat 1R|is1r
W 50.0 Intelsat 705|is705
W 53.0 Intelsat 707|is707
W 55.5 Intelsat 805, Galaxy 11|is805
W 58.0 Intelsat 9|is9
W 61.0 Amazonas 1|amazonas
W 61.5 Echostar 3, 12|echo3
W 63.0 Brasilsat B3|bsb3
W 63.0 Estrela do Sul 1|telstar14|*
W 65.0 Star One C1|starc1
W 65.0 Brasilsat B2|bsb2|*
W 70.0 Star One C2|starc2
W 71.8 Nahuel 1|nahuel1|*
W 72.0 AMC 6|amc6
W 72.7 Echostar 6|echo6
W 74.0 Galaxy 9|g9|*
W 72.7 Nimiq 5|nimiq5|*
W 77.0 Echostar 4|echo4
W 79.0 AMC 5|amc5
W 82.0 Nimiq 3, 4|nimiq4
W 83.0 AMC 9|amc9
W 84.0 Brasilsat B4|bsb4
W 85.0 AMC 16|amc16
W 87.0 AMC 3|amc3
W 89.0 Galaxy 28|g28
W 91.0 Galaxy 17|g17
W 91.1 Nimiq 1|nimiq1
W 91.1 Nimiq 2|nimiq2
W 93.0 Galaxy 26|g26
W 95.0 Galaxy 3C|g3c
W 97.0 Galaxy 19|g19
W 97.0 Galaxy 25|g25|*
W 99.0 Galaxy 16|g16
W 101.0 DirecTV 4S, 8, AMC 4|dtv4s
W 101.0 DirecTV 9S|dtv9s|*
W 102.8 DirecTV 10, 11|dtv10
W 102.8 Spaceway 1, 2|spaceway1
W 103.0 AMC 1|amc1
W 105.0 AMC 15, 18|amc15
W 107.3 Anik F1, F1R|anikf1
W 110.0 Echostar 8, 10, 11|echo10
W 111.1 Anik E1|anike1|*
W 111.1 Anik F2|anikf2
W 113.0 Satmex 6|satmex6|*
W 114.9 Solidaridad 2|solid2
W 116.8 Satmex 5|satmex5
W 118.7 Anik F3|anikf3
W 119.0 DirecTV 7S, Echostar 7|dtv7s
W 121.0 Galaxy 23|g23
W 121.0 Echostar 9|echo9|*
W 123.0 Galaxy 18|g18
W 125.0 Galaxy 14, AMC 21|g14
W 127.0 Galaxy 13, Horizons 1|g13
W 129.0 Ciel 2|ciel2|*
W 129.0 Galaxy 27|g27|*
W 131.0 AMC 11|amc11
W 133.0 Galaxy 15|g15
W 135.0 AMC 10|amc10
W 137.0 AMC 7|amc7
W 139.0 AMC 8|amc8
W 148.0 Echostar 1, 2|echo1
W 177.0 NSS 5|nss5
E 180.0 Intelsat 701|is701
E 172.0 AMC 23|amc23|*
E 169.0 Intelsat 2|is2
E 166.0 Intelsat 8|is8
E 164.0 Optus B3|optusb3
E 162.0 Superbird B2|superbirdb2
E 160.0 Optus D1|optusd1
E 158.0 Superbird A2|superbirda2|*
E 156.0 Optus C1, D3|optusc1
E 154.0 JCSAT 2A|jcsat2a
E 152.0 Optus D2|optusd2|*
E 150.0 JCSAT 1B|jcsat1b
E 148.0 Measat 2|measat2|*
E 146.0 Agila 2|agila2|*
E 145.0 Gorizont 33|gor33|*
E 144.0 Superbird C2|superbirdc2
E 140.0 Express AM3|eam3
E 138.0 Telstar 18|telstar18
E 134.0 Apstar 6|apstar6
E 132.0 Vinasat 1, JCSAT 5A|vinasat1|*
E 128.0 JCSAT 3A|jcsat3a
E 125.0 Chinasat 6A|chinasat6a
E 124.0 JCSAT 4A|jcsat4a
E 122.2 AsiaSat 4|asiasat4
E 120.0 Thaicom 1A|thaicom1a
E 119.5 Thaicom 4|thaicom4
E 118.0 Telkom 2|telkom2|*
E 116.0 Koreasat 3|koreasat3
E 115.5 Chinasat 6B|chinasat6b
E 113.0 Koreasat 5, Palapa C2|koreasat5
E 110.0 BSat 1A, 2A, 2C, N-Sat 110|bsat
E 108.2 NSS 11|nss11
E 108.0 Telkom 1|telkom1
E 107.7 Cakrawarta 1|cakrawarta1
E 107.7 Indostar 2|indostar2|*
E 105.5 AsiaSat 3S|asiasat3
E 103.0 Express A2, KazSat 1|ea2
E 100.5 AsiaSat 2|asiasat2
"""

CAPTION_ROW = ["Name", "E\\W", "Pos", " ", " ", " ", "Transponders", "Transponders"]


def parse(text):
    rows = []
    for line in text.strip().splitlines():
        head, *rest = line.split("|")
        ew, pos, name = head.split(" ", 2)
        whole, tenths = pos.split(".")
        rows.append({"name": name, "ew": ew, "pos": whole, "tenths": tenths,
                     "page": rest[0], "satcodx": not (len(rest) > 1 and rest[1] == "*")})
    return rows


def satcodx_path(row):
    tenths = int(row["pos"]) * 10 + int(row["tenths"])
    code = tenths if row["ew"] == "E" else 3600 - tenths
    return "%s%04d/eng/" % (SATCODX, code)


def cells(row, name, with_satcodx):
    return [name, row["ew"], row["pos"], row["tenths"], "0", "0", LYNGSAT + row["page"] + ".html",
            satcodx_path(row) if with_satcodx else "0"]


def main():
    later = parse(LATER)
    older = parse(OLDER)
    table = []
    table += [cells(r, r["name"], r["satcodx"]) for r in older]
    for run in (2, 3, 4, 5):
        table.append(CAPTION_ROW)
        joiner = " & " if run == 2 else " _ "
        for r in later:
            if MISSING_FROM.get(run) == r["name"]:
                continue
            table.append(cells(r, r["name"].replace(" & ", joiner), False))

    runs = [len(older)] + [len(later) - (1 if run in MISSING_FROM else 0) for run in (2, 3, 4, 5)]
    counts = collections.Counter(row[1] for row in table)
    tenths = collections.Counter(row[3] for row in table)
    satcodx = sum(1 for row in table if row[7].startswith(SATCODX))
    want_tenths = {"0": 637, "5": 148, "2": 34, "8": 33, "1": 22, "7": 13, "3": 5, "6": 5, "9": 5, " ": 4}
    problems = []
    if runs != [181, 180, 180, 180, 181]:
        problems.append("runs %s" % runs)
    if dict(counts) != {"E": 486, "W": 416, "E\\W": 4}:
        problems.append("E/W %s" % dict(counts))
    if dict(tenths) != want_tenths:
        problems.append("tenths %s" % {k: tenths[k] - v for k, v in want_tenths.items() if tenths[k] != v})
    if satcodx != 149:
        problems.append("satcodx %d" % satcodx)
    if problems:
        sys.exit("counts drifted: " + "; ".join(problems))
    with open("builtin_satellites.tsv", "w", encoding="latin-1", newline="\n") as f:
        for row in table:
            f.write("\t".join(row) + "\n")
    print("wrote %d rows" % len(table))


if __name__ == "__main__":
    main()
