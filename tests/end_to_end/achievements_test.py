"""Achievements, against a scripted service on the loopback address."""

import contextlib
import hashlib
import http.server
import json
import threading
import urllib.parse

from harness import STANDIN, WINDOWS, ProgramCase
from standin import LABELS, TOUR

OLD_TOKEN, NEW_TOKEN = "0ldS3cretT0ken", "N3wS3cretT0ken"


def achievement(number, title, condition):
    return {"ID": number, "Title": title, "Description": title, "Flags": 3, "Points": 5,
            "MemAddr": condition, "Author": "us", "BadgeName": "0", "Created": 1, "Modified": 1}


class Service(http.server.ThreadingHTTPServer):
    """Answers each call from `replies`. A call named in `breaks` is cut short once."""

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        gold = LABELS["gold"] & 0x1FFFF
        self.calls, self.breaks, self.answering = [], set(), threading.Event()
        self.answering.set()
        self.replies = {
            "login2": {"User": "ada", "Token": NEW_TOKEN, "DisplayName": "Ada"},
            "gameid": {"GameID": 7},
            "patch": {"PatchData": {
                "ID": 7, "Title": "Stand-in", "ConsoleID": 3, "ImageIcon": "/Images/0.png",
                "Leaderboards": [],
                "Achievements": [achievement(1, "First gold", f"0x {gold:04x}>d0x {gold:04x}"),
                                 achievement(2, "Never", f"0x {gold:04x}=65535")]}},
            "awardachievement": {"Score": 5, "AchievementID": 1, "AchievementsRemaining": 1},
        }

    def seen(self, name):
        return [call for call in self.calls if call["r"] == name]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        call = dict(urllib.parse.parse_qsl(self.rfile.read(int(self.headers["Content-Length"])).decode()))
        self.server.calls.append(call | {"agent": self.headers["User-Agent"]})
        self.server.answering.wait()
        body = json.dumps({"Success": True} | self.server.replies.get(call["r"], {})).encode()
        with contextlib.suppress(OSError):
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            broken = call["r"] in self.server.breaks
            self.server.breaks.discard(call["r"])
            self.wfile.write(body[:10] if broken else body)

    def log_message(self, *_):
        pass


class AchievementsTest(ProgramCase):
    def setUp(self):
        self.service = Service()
        threading.Thread(target=self.service.serve_forever, daemon=True).start()
        self.addCleanup(self.service.server_close)
        self.addCleanup(self.service.shutdown)
        self.addCleanup(self.service.answering.set)
        self.token = self.data / "retroachievements.token"
        self.token.write_bytes(f"ada\r\n{OLD_TOKEN}\r\n".encode())
        self.env = {"TEST_ACHIEVEMENTS_SERVICE": f"http://127.0.0.1:{self.service.server_port}",
                    "no_proxy": "127.0.0.1"}

    def run_game(self, *arguments, env=None, **options):
        return self.play("--unpaced", *arguments, program="test_player", env=self.env | (env or {}),
                         **options)

    def test_one_award_in_casual_mode_and_the_token_stays_secret(self):
        headered = self.folder / "headered.smc"
        headered.write_bytes(bytes(512) + STANDIN.read_bytes())
        output = self.run_game("--input-script", TOUR, "--exit-at-frame", 1700, image=headered)
        self.assertIn("[ra] unlocked 1: First gold", output)
        (login,), (award,) = self.service.seen("login2"), self.service.seen("awardachievement")
        self.assertEqual(login["t"], OLD_TOKEN)
        self.assertRegex(login["agent"], r"^VellagrimRecomp/\S+ \((Windows|Linux)\) rcheevos/")
        self.assertEqual(self.service.seen("gameid")[0]["m"],
                         hashlib.md5(STANDIN.read_bytes()).hexdigest())
        self.assertEqual((award["a"], award["h"]), ("1", "0"))

        self.assertEqual(self.token.read_text(), f"ada\n{NEW_TOKEN}\n")
        others_access = 0o007 if WINDOWS else 0o077  # Wine shows the owner's rights as the group's too
        self.assertEqual(self.token.stat().st_mode & others_access, 0)
        others = [p.read_bytes() for p in self.data.rglob("*") if p.is_file() and p != self.token]
        for contents in others + [output.encode()]:
            self.assertNotIn(b"S3cret", contents)

    def test_without_a_token_there_is_no_connection(self):
        self.token.write_text("ada\n")
        self.assertNotIn("[ra]", self.run_game("--exit-at-frame", 30))
        self.assertEqual(self.service.calls, [])

    def test_a_refused_login_is_reported_and_keeps_the_token_for_its_owner_alone(self):
        self.service.replies["login2"] = {"Success": False, "Error": "Who?"}
        self.token.chmod(0o644)  # As the player's editor wrote it.
        self.assertRegex(self.run_game("--exit-at-frame", 30), r"\[ra\] login failed \(-\d+\): Who\?")
        self.assertIn(OLD_TOKEN, self.token.read_text())
        self.assertEqual(self.token.stat().st_mode & (0o007 if WINDOWS else 0o077), 0)

    def test_an_award_whose_reply_breaks_off_is_sent_again(self):
        self.service.breaks.add("awardachievement")
        self.assertIn("retrying", self.run_game("--input-script", TOUR, "--exit-at-frame", 1700))
        self.assertEqual(len(self.service.seen("awardachievement")), 2)

    def test_a_silent_service_does_not_hold_up_the_exit(self):
        self.service.answering.clear()
        # The abandoned request is never freed.
        output = self.run_game("--exit-at-frame", 30, env={"ASAN_OPTIONS": "detect_leaks=0"})
        self.assertIn("[ra] exit: sending 1 queued request(s)", output)
        self.assertIn("not waiting longer", output)
