#!/usr/bin/env python3
"""Throw-away certificates made with the openssl command-line tool.

    python3 certs.py --out DIR [--host localhost]

makes DIR/ca.pem (a fresh CA), DIR/server.pem and DIR/server.key (a server
certificate for the host, signed by that CA).  The CA key is deleted once it
has signed, so the CA can vouch for nothing else.

Tests use the functions directly for untrusted, expired and wrong-host cases.
"""

import argparse
import os
import subprocess
import sys

_EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def _openssl(*args, cwd=None):
    res = subprocess.run(["openssl", *args], cwd=cwd, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    if res.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], res.stdout.strip()))


def _san(hosts):
    entries = []
    for h in hosts:
        is_ip = h.replace(".", "").isdigit() or ":" in h
        entries.append(("IP:" if is_ip else "DNS:") + h)
    return ",".join(entries)


def make_ca(folder, name="ca", common_name="Zelvo Test CA", days=3650):
    """A self-signed CA; returns (cert path, key path)."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    _openssl("req", "-x509", *_EC, "-keyout", key, "-out", cert, "-days", str(days),
             "-subj", "/CN=" + common_name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    os.chmod(key, 0o600)
    return cert, key


def make_leaf(folder, name, ca=None, hosts=("localhost", "127.0.0.1"), days=825):
    """A server certificate for `hosts`; returns (cert path, key path).

    ca: (cert, key) of the issuer, or None for a self-signed certificate.
    days: a negative count gives a certificate that has already expired.
    """
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    ext = os.path.join(folder, name + ".ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=%s\n" % _san(hosts))
    csr = os.path.join(folder, name + ".csr")
    try:
        _openssl("req", *_EC, "-keyout", key, "-out", csr, "-subj", "/CN=" + hosts[0])
        os.chmod(key, 0o600)
        if ca is None:
            _openssl("x509", "-req", "-in", csr, "-key", key, "-out", cert,
                     "-days", str(days), "-extfile", ext)
        else:
            _openssl("x509", "-req", "-in", csr, "-CA", ca[0], "-CAkey", ca[1],
                     "-set_serial", str(int.from_bytes(os.urandom(8), "big")),
                     "-out", cert, "-days", str(days), "-extfile", ext)
    finally:
        for path in (csr, ext):
            if os.path.exists(path):
                os.unlink(path)
    return cert, key


def make_server_pki(folder, host="localhost", keep_ca_key=False):
    """ca.pem, server.pem and server.key in `folder`; returns their paths."""
    os.makedirs(folder, exist_ok=True)
    ca = make_ca(folder, common_name="Zelvo Local CA")
    hosts = [host] + [h for h in ("localhost", "127.0.0.1") if h != host]
    cert, key = make_leaf(folder, "server", ca, hosts)
    if not keep_ca_key:
        os.unlink(ca[1])
    return {"ca": ca[0], "cert": cert, "key": key}


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--out", required=True, help="folder for ca.pem, server.pem, server.key")
    p.add_argument("--host", default="localhost")
    args = p.parse_args(argv)
    try:
        paths = make_server_pki(args.out, args.host)
    except (OSError, RuntimeError) as e:
        print("Cannot make certificates: %s" % e, flush=True)
        return 1
    print("Made %s, %s and %s" % (paths["ca"], paths["cert"], paths["key"]), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
