#!/usr/bin/python3
"""An FTP server standing in for a scale's FTP service, for the tests.

Listens on the given loopback address with a port chosen by the system and prints one line
"PORT <n>" on stdout once it accepts connections. Runs until its standard input is closed (the
test helper holds the other end, so the server also ends when the test process goes away) or it
is terminated.

  FtpPeer.py --host 127.0.0.2 [--port N] --root DIR --user NAME:PASSWORD:HOME[:START] [--user ...] [--log FILE]
  FtpPeer.py --host 127.0.0.3 [--port N] --silent

--port: the port to listen on (0, the default: one chosen by the system). Several servers on
different loopback addresses can share one port, like scales that all serve port 21.
HOME is a folder below DIR ("" or "." for DIR itself). Users get every permission. START, when
given, is the folder (as the client sees it, e.g. "/home/zev") the user is in after logging in.
--max-logins N: refuse every login after the first N (a scale that stops taking connections).
--silent: accept connections and never send a byte (a scale that does not answer).
--backslash-folders: a backslash in a path separates folders, as on the scales.
--drop-retr-after N: a fetched file sends only its first N bytes, then the connection is dropped
  (no "226" reply; the control connection is closed).
--stall-stor: a stored file (STOR) is answered "150", the data connection is opened and then
  never read (a scale that hangs in the middle of taking a file).
--break-stor-after N: a stored file (STOR) is taken up to at least N bytes, kept as far as it came,
  then the server drops the connection (data and control) without a reply.
--break-stor-ends-server: with --break-stor-after, the whole server ends there instead (a scale
  switched off in the middle of taking a file).
--no-mlsd: the server does not know MLSD (answered "500"), as older servers; NLST still lists.
--thief ADDR: on every PORT command, before the server itself connects, another host (ADDR, a
  loopback address) connects to the client's data port first and sends a listing of its own
  ("type=file;size=6; STOLEN.TXT"), as a local user or a host on the LAN may.
--list-extra NAME: every folder listing (MLSD and NLST) also names NAME as a file, as a hostile
  server may ("../Config/x.txt"); a RETR of that name is served from wherever the server's own
  folder rules take it.
"""
import argparse
import os
import socket
import sys
import threading


def watch_stdin_then_exit():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        os._exit(0)


def announce(port):
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()


def run_silent(host, port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(64)
    held = []
    announce(listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        held.append(conn)  # kept open, never answered


def run_server(host, port, root, users, log, max_logins, backslash_folders=False, drop_retr_after=None,
               stall_stor=False, no_mlsd=False, list_extra=(), thief=None, break_stor_after=None,
               break_stor_ends_server=False):
    import logging
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import DTPHandler, FTPHandler
    from pyftpdlib.servers import FTPServer

    logging.basicConfig(filename=log or os.devnull, level=logging.DEBUG if log else logging.CRITICAL)
    from pyftpdlib.authorizers import AuthenticationFailed

    class Authorizer(DummyAuthorizer):
        logins = 0

        def validate_authentication(self, username, password, handler):
            DummyAuthorizer.validate_authentication(self, username, password, handler)
            if max_logins is not None and Authorizer.logins >= max_logins:
                raise AuthenticationFailed("No more logins.")
            Authorizer.logins += 1

    authorizer = Authorizer()
    starts = {}
    for entry in users:
        parts = entry.split(":", 3)
        if len(parts) < 3:
            sys.exit("bad --user %r (NAME:PASSWORD:HOME[:START])" % entry)
        name, password, home = parts[:3]
        if len(parts) == 4 and parts[3]:
            starts[name] = parts[3]
        folder = os.path.realpath(os.path.join(root, home))
        authorizer.add_user(name, password, folder, perm="elradfmwMT")

    class FileSystem(AbstractedFS):
        def ftpnorm(self, ftppath):
            if backslash_folders:
                ftppath = ftppath.replace("\\", "/")
            return AbstractedFS.ftpnorm(self, ftppath)

    class Handler(FTPHandler):
        dropping = False

        def on_login(self, username):
            if username in starts:
                self.fs.cwd = starts[username]

        stall_next = False

        def ftp_PORT(self, line):
            if thief:
                try:
                    parts = line.split(",")
                    address = (".".join(parts[:4]), int(parts[4]) * 256 + int(parts[5]))
                    stolen = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                    stolen.settimeout(5)
                    stolen.bind((thief, 0))
                    stolen.connect(address)
                    stolen.sendall(b"type=file;size=6; STOLEN.TXT\r\n")
                    stolen.close()
                except (OSError, ValueError, IndexError):
                    pass
            return FTPHandler.ftp_PORT(self, line)

        def ftp_MLSD(self, path):
            if no_mlsd:
                self.respond('500 Command "MLSD" not understood.')
                return
            return FTPHandler.ftp_MLSD(self, path)

        def ftp_STOR(self, file, mode="w"):
            if not stall_stor:
                return FTPHandler.ftp_STOR(self, file, mode)
            # The file is created and its data connection taken, but never read.
            self.run_as_current_user(self.fs.open, file, mode + "b").close()
            if self.data_channel is not None:
                self.respond("125 Data connection already open. Transfer starting.")
                self.hold(self.data_channel)
            else:
                self.respond("150 File status okay. About to open data connection.")
                self.stall_next = True
            return file

        def _on_dtp_connection(self):
            if self.stall_next:
                self.stall_next = False
                if self._dtp_acceptor is not None:
                    self._dtp_acceptor.close()
                    self._dtp_acceptor = None
                if self._idler is not None and not self._idler.cancelled:
                    self._idler.cancel()
                self.hold(self.data_channel)
                return
            FTPHandler._on_dtp_connection(self)

        def hold(self, channel):
            # Open and watched for nothing: what the client sends stays in the socket buffers.
            channel._initialized = True
            channel.modify_ioloop_events(0)

        def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
            if cmd in ("MLSD", "NLST") and list_extra:
                if isproducer:
                    chunks = []
                    while True:
                        chunk = data.more()
                        if not chunk:
                            break
                        chunks.append(chunk if isinstance(chunk, bytes) else chunk.encode())
                    data = b"".join(chunks)
                    isproducer = False
                elif isinstance(data, str):
                    data = data.encode()
                for name in list_extra:
                    line = ("type=file;size=1; " + name) if cmd == "MLSD" else name
                    data += (line + "\r\n").encode("utf-8", "surrogateescape")
            if cmd == "RETR" and drop_retr_after is not None and file is not None:
                content = file.read()
                self.dropping = True
                data = content[:drop_retr_after]
                isproducer = False
            FTPHandler.push_dtp_data(self, data, isproducer, file, cmd)

        def respond(self, resp, *args, **kwargs):
            if self.dropping and resp.startswith("226"):
                self.dropping = False
                self.close()
                return
            FTPHandler.respond(self, resp, *args, **kwargs)

    class BreakingDTP(DTPHandler):
        def handle_read(self):
            DTPHandler.handle_read(self)
            if not self.receive or self.tot_bytes_received < break_stor_after or self._closed:
                return
            self.file_obj.flush()
            if break_stor_ends_server:
                os._exit(0)
            # The part that came stays under its name; neither connection gets another byte.
            self._resp = None
            command = self.cmd_channel
            self.close()
            command.close()

        handle_read_event = handle_read  # the base class binds its own handle_read here

    if break_stor_after is not None:
        Handler.dtp_handler = BreakingDTP
    Handler.abstracted_fs = FileSystem
    Handler.authorizer = authorizer
    Handler.banner = "Norvale test FTP peer ready."
    Handler.timeout = 600
    server = FTPServer((host, port), Handler)
    announce(server.socket.getsockname()[1])
    server.serve_forever(timeout=0.5, handle_exit=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root")
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("--log")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--max-logins", type=int)
    parser.add_argument("--backslash-folders", action="store_true")
    parser.add_argument("--drop-retr-after", type=int)
    parser.add_argument("--stall-stor", action="store_true")
    parser.add_argument("--break-stor-after", type=int)
    parser.add_argument("--break-stor-ends-server", action="store_true")
    parser.add_argument("--no-mlsd", action="store_true")
    parser.add_argument("--list-extra", action="append", default=[])
    parser.add_argument("--thief")
    args = parser.parse_args()
    if not args.host.startswith("127.") or (args.thief and not args.thief.startswith("127.")):
        sys.exit("only loopback addresses are served")
    threading.Thread(target=watch_stdin_then_exit, daemon=True).start()
    if args.silent:
        run_silent(args.host, args.port)
    else:
        if not args.root:
            sys.exit("--root is needed")
        run_server(args.host, args.port, args.root, args.user, args.log, args.max_logins,
                   args.backslash_folders, args.drop_retr_after, args.stall_stor,
                   args.no_mlsd, args.list_extra, args.thief, args.break_stor_after,
                   args.break_stor_ends_server)


if __name__ == "__main__":
    main()
