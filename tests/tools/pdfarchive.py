#!/usr/bin/python3
"""Reads the JSON that `qpdf --json --json-stream-data=inline
--decode-level=generalized FILE` prints (standard input) and prints, as one
JSON object, what an archive PDF's reader looks at: the PDF version, the
trailer's /ID, the document information, the XMP packet's properties (read
with xml.etree), the output intents, the catalog's /AF, and the
/EmbeddedFiles name tree in its order with each file specification and its
embedded stream's /Subtype and /Params."""
import base64
import json
import sys
import xml.etree.ElementTree as ET

NS = {
    "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "dc": "http://purl.org/dc/elements/1.1/",
    "xmp": "http://ns.adobe.com/xap/1.0/",
    "pdf": "http://ns.adobe.com/pdf/1.3/",
    "pdfaid": "http://www.aiim.org/pdfa/ns/id/",
    "xmpMM": "http://ns.adobe.com/xap/1.0/mm/",
}

doc = json.load(sys.stdin)
header, objects = doc["qpdf"][0], doc["qpdf"][1]


def obj(ref):
    entry = objects["obj:" + ref]
    return entry.get("value", entry.get("stream"))


def resolve(v):
    if isinstance(v, str) and v.endswith(" R") and ("obj:" + v) in objects:
        return obj(v)
    return v


def text(v):
    """A PDF string as qpdf gives it: u: text, b: bytes in hex."""
    v = resolve(v)
    if isinstance(v, str) and v.startswith("u:"):
        return v[2:]
    if isinstance(v, str) and v.startswith("b:"):
        return bytes.fromhex(v[2:]).hex()
    return v


def string_bytes(s):
    """The bytes a PDF text string is stored as (PDFDocEncoding, which is
    Latin-1 for what the tests use, or UTF-16BE with its mark)."""
    if s.startswith("b:"):
        return bytes.fromhex(s[2:])
    t = s[2:]
    try:
        return t.encode("latin-1")
    except UnicodeEncodeError:
        return b"\xfe\xff" + t.encode("utf-16-be")


trailer = objects["trailer"]["value"]
root = resolve(trailer["/Root"])
info = resolve(trailer.get("/Info", {}))
out = {
    "version": header["pdfversion"],
    "id": [text(x) for x in trailer.get("/ID", [])],
    "encrypted": "/Encrypt" in trailer,
    "info": {k: text(v) for k, v in info.items()},
    "outputintents": [text(resolve(i).get("/S")) for i in resolve(root.get("/OutputIntents", []))],
}

xmp = {}
meta = resolve(root.get("/Metadata"))
if meta:
    out["metadatafilter"] = meta["dict"].get("/Filter")
if meta and "data" in meta:
    packet = base64.b64decode(meta["data"])
    tree = ET.fromstring(packet[packet.index(b"<x:xmpmeta"):packet.rindex(b"</x:xmpmeta>") + 12])
    for desc in tree.iter("{%s}Description" % NS["rdf"]):
        for k, v in desc.attrib.items():
            xmp.setdefault(k, []).append(v)
        for child in desc:
            lis = list(child.iter("{%s}li" % NS["rdf"]))
            values = [li.text or "" for li in lis] if lis else [child.text or ""]
            xmp.setdefault(child.tag, []).extend(values)
out["xmp"] = {}
for prefix, uri in NS.items():
    for k, v in xmp.items():
        if k.startswith("{%s}" % uri):
            out["xmp"][prefix + ":" + k[len(uri) + 2:]] = v

files = []
names = resolve(resolve(root.get("/Names", {})).get("/EmbeddedFiles", {}))
pairs = names.get("/Names", [])
for key, ref in zip(pairs[0::2], pairs[1::2]):
    spec = resolve(ref)
    ef = resolve(spec["/EF"]["/F"])
    params = {k: text(v) for k, v in resolve(ef["dict"].get("/Params", {})).items()}
    files.append({
        "key": text(key),
        "keybytes": string_bytes(key).hex(),
        "ref": ref,
        "efref": spec["/EF"]["/F"],
        "F": text(spec.get("/F")),
        "UF": text(spec.get("/UF")),
        "AFRelationship": spec.get("/AFRelationship"),
        "Subtype": ef["dict"].get("/Subtype"),
        "Params": params,
    })
out["files"] = files
out["afrefs"] = root.get("/AF", [])
json.dump(out, sys.stdout, ensure_ascii=False)
