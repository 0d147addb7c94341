#!/usr/bin/env python3
"""Checks the shipped definition set (resources/config) without the engine.

    python3 resources/tools/check_definitions.py [--program-folder DIR]

It reads Scheduler.cfg the way the engine does, finds the five definition files and the scale file,
tokenizes them with the record grammar of the definition files and checks what the program relies
on: the file formats 415002-415004 and their line layouts, a format for every field code, forms
that the safe formatter accepts with exactly one conversion that fits the field's type, the put-file
line shapes, the captions, the property pages and the id ranges. It also checks that the generated
files are what make_definitions.py writes now. Exit status 0 when everything holds.
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.normpath(os.path.join(HERE, ".."))

errors = []


def fail(msg):
    errors.append(msg)


# ---------------------------------------------------------------------------------------------
# Files
# ---------------------------------------------------------------------------------------------
def resolve(base, win_path):
    """A Windows-shaped relative path below base, each component matched without regard to case."""
    path = base
    for part in [p for p in re.split(r"[\\/]", win_path) if p]:
        hit = None
        if os.path.isdir(path):
            for entry in os.listdir(path):
                if entry.lower() == part.lower():
                    hit = entry
                    break
        path = os.path.join(path, hit if hit else part)
    return path


def read_ini(path):
    sections = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\r\n").strip()
            if not line or line.startswith(";"):
                continue
            if line.startswith("[") and "]" in line:
                current = sections.setdefault(line[1:line.index("]")].strip().upper(), {})
                continue
            if current is None or "=" not in line:
                continue
            key, value = line.split("=", 1)
            key = key.strip().upper()
            value = value.strip()
            if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
                value = value[1:-1]
            current.setdefault(key, value)
    return sections


# ---------------------------------------------------------------------------------------------
# Record grammar
# ---------------------------------------------------------------------------------------------
def tokenize(line, tokens):
    """Appends the completed tokens of one line; returns the number of ';' met outside quotes and
    whether anything but blanks or a comment follows the first ';'."""
    line = line.lstrip()
    ends = 0
    trailing = False
    inq = False
    cur = []
    i = 0
    n = len(line)
    while i < n:
        c = line[i]
        if ends and not inq and c not in " \t" and not line.startswith("//", i):
            trailing = True
        if c == '"':
            inq = not inq
        elif inq and c == "\\":
            if i + 1 < n:
                cur.append(line[i + 1])
                i += 1
        elif inq:
            cur.append(c)
        elif c == ",":
            tokens.append("".join(cur))
            cur = []
        elif c == ";":
            tokens.append("".join(cur))
            cur = []
            ends += 1
        elif c == "/":
            if i + 1 < n and line[i + 1] == "/":
                break
        elif c in " \t":
            pass
        else:
            cur.append(c)
        i += 1
    if inq:
        return ends, trailing, "quote left open at the end of the line"
    if "".join(cur).strip():
        return ends, trailing, "token without ',' or ';' at the end of the line"
    return ends, trailing, None


def read_records(path):
    """Records of a definition file: list of (first line number, tokens)."""
    records = []
    tokens = []
    start = None
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        fail("%s: not UTF-8 (%s)" % (path, e))
        return records
    if text.startswith("\ufeff"):
        fail("%s: starts with a byte-order mark" % path)
    for no, raw in enumerate(text.split("\n"), 1):
        line = raw.rstrip()
        if not line.strip():
            continue
        before = len(tokens)
        ends, trailing, problem = tokenize(line, tokens)
        if problem:
            fail("%s:%d: %s" % (path, no, problem))
        if len(tokens) > before and start is None:
            start = no
        if ends > 1 or trailing:
            fail("%s:%d: more than one record on the line" % (path, no))
        if ends:
            records.append((start if start is not None else no, tokens))
            tokens = []
            start = None
    if tokens:
        fail("%s:%d: record not ended by ';' at the end of the file" % (path, start))
    return records


def atoi(text):
    m = re.match(r"\s*([+-]?\d+)", text)
    return int(m.group(1)) if m else 0


# ---------------------------------------------------------------------------------------------
# Forms: the safe formatter's conversions (flags, width, precision, 'l'); one conversion per form.
# ---------------------------------------------------------------------------------------------
CONV = re.compile(r"%([-+ 0#]*)(\d*)(\.\d+)?(l?)([diuxXfegsc%])")


def conversions(form):
    out = []
    i = 0
    while True:
        j = form.find("%", i)
        if j < 0:
            return out
        m = CONV.match(form, j)
        if not m:
            return None  # a '%' the formatter does not accept
        if m.group(5) != "%":
            out.append(m.group(5))
        i = m.end()


def form_fits(form, letter):
    conv = conversions(form)
    if conv is None or len(conv) != 1:
        return False
    return conv[0] == "s" if letter == "S" else conv[0] in "diuxX"


# ---------------------------------------------------------------------------------------------
# Tables
# ---------------------------------------------------------------------------------------------
TAGS = {"caption": "DC", "control": "CT", "define": "DT", "property": "PP", "code": "CD"}
RANGES = {
    "caption": lambda i: 100000 <= i <= 199999 and not 121001 <= i <= 121999,
    "code": lambda i: 0 < i < 100000 or 200000 <= i <= 299999,
    "control": lambda i: i == 0 or 500000 <= i <= 599999,
    "define": lambda i: 400000 <= i <= 499999,
    "property": lambda i: 300000 <= i <= 399999,
}
MIN_TOKENS = {
    ("caption", None): 8, ("code", "VC"): 15, ("code", None): 6,
    ("control", "EV"): 6, ("control", "MN"): 10, ("control", "TB"): 16, ("control", "TR"): 19,
    ("control", "DT"): 11,
    ("define", "L"): 14, ("define", "CL"): 6, ("define", "LA"): 8, ("define", "LQ"): 6,
    ("define", "FS"): 6, ("define", "FF"): 6, ("define", "UF"): 8, ("define", "MT"): 8,
    ("define", "UD"): 19,
    ("property", "PI"): 15, ("property", "PA"): 7,
}
KINDS = {
    "code": {"CC", "AC", "WM", "PK", "MC", "SC", "ST", "FK", "VC", "FT"},
    "control": {"EV", "MN", "TB", "TR", "DT"},
    "define": {"L1", "L2", "L3", "L4", "L5", "CL", "LA", "LQ", "FS", "FF", "UF", "MT", "UD"},
    "property": {"PI", "PA"},
}
GROUP = {"FS": (6, 4), "LQ": (6, 8), "FF": (6, 4), "UF": (8, 4), "MT": (8, 6), "LA": (8, 2)}
NAME_TOKEN = {"caption": 5, "code": 5}


def name_of(table, kind, toks):
    if table in NAME_TOKEN:
        pos = NAME_TOKEN[table]
    elif table == "define":
        pos = {"CL": 5, "LA": 7, "LQ": 5, "FS": 5, "FF": 5, "UF": 7, "MT": 7, "UD": 18}.get(kind, 13)
    elif table == "property":
        pos = 14 if kind == "PI" else 6
    else:
        pos = {"EV": 5, "MN": 9, "TB": 8, "TR": 8, "DT": 10}.get(kind, 5)
    return toks[pos] if pos < len(toks) else ""


def load_table(table, path):
    records = read_records(path)
    ids = {}
    names = {}
    if not records or records[0][1][:2] != ["CM", "VR"]:
        fail("%s: the first record is not the version header \"CM\",\"VR\"" % path)
    for line, toks in records:
        if toks[0] == "CM":
            if toks[1] != "VR" or len(toks) < 9:
                fail("%s:%d: bad header" % (path, line))
            continue
        if toks[0] != TAGS[table]:
            fail("%s:%d: tag %r in the %s file" % (path, line, toks[0], table))
            continue
        kind = toks[1] if len(toks) > 1 else ""
        if table in KINDS and kind not in KINDS[table]:
            fail("%s:%d: unknown kind %r" % (path, line, kind))
            continue
        key = (table, "L" if table == "define" and kind in ("L1", "L2", "L3", "L4", "L5") else
               (kind if (table, kind) in MIN_TOKENS else None))
        need = MIN_TOKENS.get(key, 6)
        if len(toks) < need:
            fail("%s:%d: %d tokens, the %s layout needs %d" % (path, line, len(toks), kind, need))
            continue
        if table == "define" and kind in GROUP:
            first, size = GROUP[kind]
            if (len(toks) - first) % size:
                fail("%s:%d: incomplete trailing group of %s" % (path, line, kind))
        rid = atoi(toks[2])
        if not re.fullmatch(r"-?\d+", toks[2]):
            fail("%s:%d: id %r is not a number" % (path, line, toks[2]))
        if not RANGES[table](rid):
            fail("%s:%d: id %d outside the %s range" % (path, line, rid, table))
        if rid in ids:
            if not (table == "control" and rid == 0):
                fail("%s:%d: id %d defined twice (first on line %d)" % (path, line, rid, ids[rid][0]))
            continue
        ids[rid] = (line, kind, toks)
        name = name_of(table, kind, toks)
        if not name:
            fail("%s:%d: record %d without a name" % (path, line, rid))
        elif not name.startswith(TAGS[table]):
            # the universal resolver picks the table by the first two letters of a name
            fail("%s:%d: name %s does not start with %s" % (path, line, name, TAGS[table]))
        elif name in names:
            fail("%s:%d: name %s used twice (ids %d and %d)" % (path, line, name, names[name], rid))
        else:
            names[name] = rid
    return ids, names


# ---------------------------------------------------------------------------------------------
# What the program relies on
# ---------------------------------------------------------------------------------------------
def ranges(*spans):
    out = []
    for s in spans:
        if isinstance(s, tuple):
            out += list(range(s[0], s[1] + 1))
        else:
            out.append(s)
    return out


SCALE_FIELDS = ranges((204010, 204011), (204013, 204015), 204017, (204019, 204021),
                      (204024, 204027), (204043, 204047))
PLU_FIELDS = [401000 + n for n in ranges((1, 26), 30, 31, 35, (39, 46), 50, 51, 55, (60, 62),
                                          (64, 66), (68, 71), (76, 81), 85, (90, 96), 99, 100)]
DISCOUNT_FIELDS = [401001, 401002, 401004, 401010] + ranges((402001, 402012))
CODE_TABLE_FIELDS = {
    414007: ranges((402041, 402043)), 414008: ranges((402051, 402052)),
    414009: ranges((402061, 402064)), 414010: ranges((402071, 402072)),
    414011: ranges((402081, 402082)), 414012: ranges((402091, 402095)),
    414013: ranges((402111, 402114)), 414014: ranges((402121, 402122)),
    414015: ranges((402131, 402132)), 414016: ranges((402141, 402163)),
    414017: ranges((402301, 402306)), 414018: ranges((402401, 402402)),
    414019: ranges((402411, 402413)), 414020: ranges((402421, 402423)),
    414021: ranges((402431, 402434)), 414022: ranges((402451, 402458)),
    414023: ranges((402481, 402495)), 414024: ranges((402501, 402505)),
    414025: ranges((402521, 402524)), 414027: ranges((402531, 402532)),
}
# Field codes each put-file line kind fills (a field outside its kind's list would print the value
# of the item before it).
PUT_VALUES = {
    414001: [204001, 204002, 204003, 204009],
    414002: ranges((204001, 204008)),
    414003: [],
    414004: SCALE_FIELDS,
    414005: PLU_FIELDS,
    414006: DISCOUNT_FIELDS,
    414026: DISCOUNT_FIELDS,
}
PUT_VALUES.update(CODE_TABLE_FIELDS)
LOG_DATA_FIELDS = [204009, 204015] + ranges((204031, 204039))
SYSTEM_VALUES = ranges((204001, 204008), (204010, 204011), (204013, 204015), 204017,
                       (204019, 204027))
REQUIRED_CAPTIONS = ranges((116069, 116071))
JOB_CAPTIONS = ranges((116053, 116061), 116082, (116089, 116091), 116094, 116095, 116098, 116099,
                      (116105, 116107))
JOB_PROPERTIES = [301038, 301068, 301116, 301150, 301183, 301184, 301195, 301196]
CFG_KEYS = {
    "ENVIRONMENT": ["VER", "COUNTRY", "LANG", "FOLDER_CAPTION", "FOLDER_CONTROL", "FOLDER_STRUCTURE",
                    "FOLDER_CODE", "FOLDER_SCALE", "FILE_PROPERTY", "FILE_CODE", "FILE_SCALE",
                    "FOLDER_LOG", "FILE_LOG_COMMAND", "FILE_LOG_TRANSMIT", "FILE_LOG_NETWORK",
                    "MAINFRAME_TITLE", "FOLDER_CONFIG"],
    "PP_ASS_OPTIONFILENAME": ["PP_ITEM_CAPTIONFILE", "PP_ITEM_CONTROLFILE", "PP_ITEM_DEFINEFILE"],
    "PP_ASS_PROGRAMSET": ["PP_ITEM_FILELOCATION"],
}


def field_format(fid, tables):
    """(letter, width) of a field code as the engine's field-format lookup finds it, or None."""
    if 200000 <= fid <= 299999:
        rec = tables["code"][0].get(fid)
        if rec and rec[1] == "VC":
            return rec[2][6][:1], atoi(rec[2][7])
    if 400000 <= fid <= 499999:
        rec = tables["define"][0].get(fid)
        if rec and rec[1] in ("L1", "L2", "L3", "L4", "L5"):
            return rec[2][5][:1], atoi(rec[2][6])
    return None


def fs_items(toks):
    return [(toks[i], atoi(toks[i + 1])) for i in range(6, len(toks) - 3, 4)]


def ff_groups(toks):
    return [tuple(atoi(t) for t in toks[i:i + 4]) for i in range(6, len(toks) - 3, 4)]


def render(items, tables):
    """A put-file line built from a layout with sample values (numbers 7, texts "x")."""
    out = []
    for form, field in items:
        if field <= 0:
            out.append(form)
            continue
        ff = field_format(field, tables)
        letter = ff[0] if ff else ""
        value = "x" if letter == "S" else 7
        conv = CONV.search(form)
        out.append(form[:conv.start()] + ("%" + "".join(g or "" for g in conv.groups()[:4])
                                          + conv.group(5)) % value + form[conv.end():])
    return "".join(out)


def check(program_folder):
    cfg_path = resolve(program_folder, "Config\\Scheduler.cfg")
    if not os.path.isfile(cfg_path):
        fail("no Config\\Scheduler.cfg below %s" % program_folder)
        return
    cfg = read_ini(cfg_path)
    for section, keys in CFG_KEYS.items():
        for key in keys:
            if not cfg.get(section, {}).get(key):
                fail("Scheduler.cfg: [%s] %s is missing or empty" % (section, key))
    env = cfg.get("ENVIRONMENT", {})
    opt = cfg.get("PP_ASS_OPTIONFILENAME", {})
    prog = cfg.get("PP_ASS_PROGRAMSET", {})
    country = env.get("COUNTRY") or "UN"
    files = {
        "caption": (env.get("FOLDER_CAPTION", ""), opt.get("PP_ITEM_CAPTIONFILE", "")),
        "control": (env.get("FOLDER_CONTROL", ""), opt.get("PP_ITEM_CONTROLFILE", "")),
        "define": (env.get("FOLDER_STRUCTURE", ""), opt.get("PP_ITEM_DEFINEFILE", "")),
        "property": (env.get("FOLDER_STRUCTURE", ""), env.get("FILE_PROPERTY", "")),
        "code": (env.get("FOLDER_CODE", ""), env.get("FILE_CODE", "")),
    }
    tables = {}
    for table, (folder, name) in files.items():
        path = resolve(program_folder, "%s\\%s\\%s" % (folder, country, name))
        if not name or not os.path.isfile(path):
            fail("the %s file %s\\%s\\%s does not exist" % (table, folder, country, name))
            tables[table] = ({}, {})
            continue
        tables[table] = load_table(table, path)
    scale = resolve(program_folder, "%s\\%s" % (env.get("FOLDER_SCALE", ""), env.get("FILE_SCALE", "")))
    if not env.get("FILE_SCALE") or not os.path.isfile(scale):
        fail("the scale file does not exist")

    defines = tables["define"][0]
    codes = tables["code"][0]
    captions = tables["caption"][0]
    props = tables["property"][0]

    # file formats and their layouts
    def layout(fid, where):
        rec = defines.get(fid)
        if not rec or rec[1] != "FS":
            fail("%s: line layout %d is not an FS define" % (where, fid))
            return None
        return fs_items(rec[2])

    for ff in (415002, 415003, 415004):
        if ff not in defines or defines[ff][1] != "FF":
            fail("define %d is missing or not a file format (FF)" % ff)
    if 415002 in defines:
        codes_listed = [g[0] for g in ff_groups(defines[415002][2])]
        if codes_listed != ranges((414001, 414027)):
            fail("415002 does not list 414001-414027 in order: %s" % codes_listed)
        for code in codes_listed:
            items = layout(code, "415002")
            if items is None:
                continue
            fields = [f for _, f in items if f > 0]
            allowed = PUT_VALUES.get(code, [])
            for f in fields:
                if f not in allowed:
                    fail("layout %d prints field %d, which its line kind does not fill" % (code, f))
            if sorted(fields) != sorted(allowed):
                fail("layout %d does not print every field of its kind (missing %s)"
                     % (code, sorted(set(allowed) - set(fields))))
            if not items:
                continue
            line = render(items, tables)
            toks = []
            ends, trailing, problem = tokenize(line, toks)
            if problem or ends != 1 or trailing:
                fail("layout %d gives a line that is not one record: %s" % (code, line))
                continue
            is_data = toks[:2] == ["DT", "DT"]
            if code >= 414005 and not is_data:
                fail("layout %d does not start with DT,DT" % code)
            if code < 414005 and is_data:
                fail("layout %d looks like a data record" % code)
            if code >= 414005 and len(toks) != len(fields) + 3:
                fail("layout %d gives %d tokens for %d fields" % (code, len(toks), len(fields)))
    for ff, data_fields in ((415003, LOG_DATA_FIELDS), (415004, LOG_DATA_FIELDS)):
        if ff not in defines:
            continue
        for part, step, _, _ in ff_groups(defines[ff][2]):
            items = layout(part, str(ff))
            if items is None:
                continue
            for _, f in items:
                if f <= 0:
                    continue
                ok = f in SYSTEM_VALUES or (f in data_fields if step == 241053 else f == 204009)
                if not ok:
                    fail("log layout %d (step %d) uses field %d, which has no value there"
                         % (part, step, f))

    # every field item of every FS define: a format and a fitting form
    for fid, (line, kind, toks) in defines.items():
        if kind != "FS":
            continue
        for form, field in fs_items(toks):
            if field <= 0:
                continue
            ff = field_format(field, tables)
            if ff is None:
                fail("layout %d: field %d has no field format" % (fid, field))
                continue
            letter = ff[0]
            if letter not in "BLMWS" or not letter:
                fail("layout %d: field %d has type %r" % (fid, field, letter))
            elif not form_fits(form, letter):
                fail("layout %d: form %r does not fit field %d of type %s" % (fid, form, field, letter))

    # column and field formats the writers and the job engine look up
    for f in sorted(set(sum(PUT_VALUES.values(), [])) | set(LOG_DATA_FIELDS)):
        if field_format(f, tables) is None:
            fail("field %d has no format" % f)
    for fid, (line, kind, toks) in list(codes.items()) + list(defines.items()):
        if kind in ("VC", "L1", "L2", "L3", "L4", "L5"):
            ff = field_format(fid, tables)
            if ff and (ff[0] not in ("B", "L", "M", "W", "S") or ff[1] < 1):
                fail("field %d: type %r width %d" % (fid, ff[0], ff[1]))

    # captions
    for cid, (line, kind, toks) in captions.items():
        if not toks[6] or not toks[7]:
            fail("caption %d lacks one of its texts" % cid)
    for cid in REQUIRED_CAPTIONS + JOB_CAPTIONS:
        if cid not in captions:
            fail("caption %d is missing" % cid)

    # property pages -> groups -> items -> entry captions
    for page in (351011, 351012):
        rec = props.get(page)
        if not rec or rec[1] != "PA":
            fail("property page %d is missing" % page)
            continue
        for gid in [atoi(t) for t in rec[2][7:]]:
            grec = props.get(gid)
            if not grec or grec[1] != "PA":
                fail("page %d: group %d is missing" % (page, gid))
                continue
            section = grec[2][6]
            if not section.startswith("PP_ASS_"):
                fail("group %d: section %s does not start with PP_ASS_" % (gid, section))
            for iid in [atoi(t) for t in grec[2][7:]]:
                irec = props.get(iid)
                if not irec or irec[1] != "PI":
                    fail("group %d: item %d is missing" % (gid, iid))
                    continue
                toks = irec[2]
                edit, value_kind = toks[5], toks[7]
                if edit not in ("LIST", "EDIT") or value_kind not in ("N", "S"):
                    fail("item %d: %s/%s" % (iid, edit, value_kind))
                entries = [atoi(t) for t in toks[15:]]
                if edit == "LIST":
                    if not entries or atoi(toks[11]) >= len(entries):
                        fail("item %d: selected entry outside its %d entries" % (iid, len(entries)))
                    texts = []
                    for e in entries:
                        if e not in captions:
                            fail("item %d: entry caption %d is missing" % (iid, e))
                        else:
                            texts.append(captions[e][2][6])
                    if len(set(texts)) != len(texts):
                        fail("item %d: two entries with one caption" % iid)
                    value = cfg.get(section, {}).get(toks[14].upper())
                    if value is not None and not 0 <= atoi(value) < len(entries):
                        fail("Scheduler.cfg [%s] %s=%s is not an entry" % (section, toks[14], value))
    loc = props.get(301067)
    if not loc or loc[2][5] != "LIST" or loc[2][7] != "N" or loc[2][14] != "PP_ITEM_FILELOCATION":
        fail("property 301067 is not the LIST N item PP_ITEM_FILELOCATION")
    elif atoi(loc[2][11]) == 2 or atoi(prog.get("PP_ITEM_FILELOCATION", "0")) == 2:
        fail("property 301067 selects the database without a local database")
    for pid in [301004, 301099, 301003] + JOB_PROPERTIES:
        if pid not in props:
            fail("property %d is missing" % pid)


def check_generated():
    sys.path.insert(0, HERE)
    import make_definitions as gen
    builders = {"define": gen.make_define, "code": gen.make_code, "caption": gen.make_caption,
                "property": gen.make_property, "control": gen.make_control}
    for kind, build in builders.items():
        path = os.path.join(gen.COUNTRY_DIR, gen.FILES[kind])
        want = "\n".join(build()) + "\n"
        try:
            with open(path, encoding="utf-8") as f:
                have = f.read()
        except OSError:
            have = None
        if have != want:
            fail("%s differs from what make_definitions.py writes; regenerate it" % path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program-folder", default=RESOURCES,
                    help="folder that holds Config\\Scheduler.cfg (default: resources/)")
    args = ap.parse_args()
    check(args.program_folder)
    if args.program_folder == RESOURCES:
        check_generated()
    for e in errors:
        print("error:", e)
    print("%d problem(s)" % len(errors))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
