"""The built plug-in in two hosts that nobody here wrote.

  real_host_check.py ardour FORMAT --work DIR --zm-host PATH --lv2-folder DIR
                     --lv2-uri URI --vst3-bundle PATH
      Ardour's headless Lua session tool (dummy audio backend) puts the LV2
      or VST3 plug-in on a stereo track behind a test signal, lets it run on
      silence at its defaults, sets every parameter away from its default
      through the host's controls while it runs, saves the session, exports
      the track (as a user would) and exports it again with the plug-in off
      (the input). A new Ardour process loads the session and exports the
      track: from the first sample, bit for bit, what zm_host renders from
      that input with those settings, and bit for bit the export made before
      the reload. It saves the session; a third process loads it and exports
      the same bits again.

  real_host_check.py jalv --work DIR --lv2-folder DIR --lv2-uri URI
                     --ardour-work DIR
      jalv (its GTK build, generic controls, on a virtual X display of its
      own) on a private dummy JACK server: the plug-in must tell the host the value of
      every parameter after instantiation (the defaults) and after jalv loads
      a saved state (the state's values: the plug-in state that Ardour saved
      in the "ardour LV2" run, whose work folder DIR is).

Every host process runs in its own process group, is time-boxed and is
stopped by its own id; a failure prints the host's log."""

import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import warnings

import numpy as np
from scipy.io import wavfile

HERE = os.path.dirname(os.path.abspath(__file__))
ARDOUR_FILES = os.path.join(HERE, "ardour")
RATE = 44100

# id: (name the plug-in gives it, minimum, maximum, default, value under test)
PARAMETERS = {
    "gain": ("Output Gain", 0.5, 1.5, 1.0, 0.8),
    "dry": ("Dry", 0.0, 1.0, 1.0, 0.6),
    "xpos": ("Xpos", 0.8, 9.3, 5.0, 3.2),
    "ypos": ("Ypos", 0.0, 12.0, 11.0, 4.5),
    "damping": ("Damping", 0.3, 2.0, 1.0, 1.4),
    "bass": ("Bass", 1.0, 10.0, 1.0, 2.5),
    "headangle": ("HeadAngle", -180.0, 180.0, 0.0, -45.0),
    "pointtosource": ("Point To Source", 0.0, 1.0, 0.0, 1.0),
}


class HostFailure(Exception):
    pass


class HostProcess:
    """A host program in its own process group, its output in a log file."""

    def __init__(self, command, log_path, env):
        self.command = command
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, env=env, start_new_session=True)

    def wait(self, seconds):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.stop()
            raise HostFailure("%s did not finish within %d s\n%s"
                              % (os.path.basename(self.command[0]), seconds, self.log_text()))

    def stop(self):
        """Asks the process to end, then ends its group if it does not."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()

    def log_text(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        return "---- %s ----\n%s\n---- end of log ----" % (self.log_path, text[-6000:])


def run_host(command, log_path, env, seconds):
    host = HostProcess(command, log_path, env)
    result = host.wait(seconds)
    host.stop()
    if result != 0:
        raise HostFailure("%s ended with %d\n%s" % (" ".join(command[:3]), result, host.log_text()))
    return host


def run_ardour_step(command, log_path, env, clean=None, attempts=5):
    """One step in Ardour's Lua tool. Ardour 7.3's headless tool now and then
    dies of a corrupted heap (SIGSEGV, SIGABRT) in this very sequence with its
    own ACE Reverb as well, so a step that dies by a signal is run again (with
    `clean` undoing its partial work first); any other failure counts."""
    for attempt in range(1, attempts + 1):
        host = HostProcess(command, log_path, env)
        result = host.wait(600)
        host.stop()
        if result == 0:
            return
        if result > 0 or attempt == attempts:
            raise HostFailure("%s ended with %d\n%s" % (" ".join(command[:3]), result, host.log_text()))
        print("Ardour died by signal %d (attempt %d of %d); its log:\n%s"
              % (-result, attempt, attempts, host.log_text()))
        if clean:
            clean()


def read_wav(path):
    if not os.path.isfile(path):
        raise HostFailure("the host wrote no %s" % path)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", wavfile.WavFileWarning)  # Ardour's extra chunks
        rate, data = wavfile.read(path)
    if rate != RATE or data.dtype != np.float32 or data.ndim != 2 or data.shape[1] != 2:
        raise HostFailure("%s: %d Hz, %s, shape %s" % (path, rate, data.dtype, data.shape))
    return data


def test_signal(length):
    """The samples of ardour/zm_test_signal.lua at positions 0 .. length - 1."""
    n = np.arange(length, dtype=np.int64)
    h = (n * 2654435761) & 0xFFFFFFFF
    noise = (((h >> 8) & 0xFFFF) - 32768) / 131072.0
    t = n / RATE - 0.1
    on = (t >= 0) & (t < 1.6) & ((t % 0.4) < 0.1)
    return np.where(on, noise, 0.0).astype(np.float32)


def first_difference(a, b):
    if a.shape != b.shape:
        return "shapes %s and %s" % (a.shape, b.shape)
    rows = np.nonzero(np.any(a != b, axis=1))[0]
    if len(rows) == 0:
        return None
    i = rows[0]
    return ("%d of %d samples differ, the first at %d (%.3f s): %s against %s; largest difference %g"
            % (len(rows), len(a), i, i / RATE, a[i], b[i], np.max(np.abs(a - b))))


def ardour_environment(work, lv2_folder):
    """A scratch home holding the test signal script and the float WAV export
    preset; the plug-in's LV2 folder ahead of the system's."""
    home = os.path.join(work, "home")
    config = os.path.join(home, ".config", "ardour7")
    os.makedirs(os.path.join(config, "scripts"))
    os.makedirs(os.path.join(config, "export"))
    shutil.copy(os.path.join(ARDOUR_FILES, "zm_test_signal.lua"), os.path.join(config, "scripts"))
    for name in ("zm_float_wav.format", "zm_float_wav.preset"):
        shutil.copy(os.path.join(ARDOUR_FILES, name), os.path.join(config, "export"))
    env = dict(os.environ, HOME=home, LV2_PATH=lv2_folder + ":/usr/lib/lv2")
    return home, env


def index_vst3(home, bundle, env, work):
    """Ardour's Lua tool finds VST3 plug-ins only in the index that Ardour's
    scanner writes; the scanner runs as Ardour itself runs it."""
    bundle = os.path.abspath(bundle)
    folder = os.path.join(home, ".vst3")
    os.makedirs(folder)
    link = os.path.join(folder, os.path.basename(bundle))
    os.symlink(bundle, link)
    scanner_env = dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7")
    run_host(["/usr/lib/ardour7/ardour-vst3-scanner", "-f", link],
             os.path.join(work, "vst3-scan.log"), scanner_env, 120)


def host_settings(fmt):
    """The parameter settings as the Lua step passes them to Ardour's controls:
    LV2 properties take the plug-in's own values, VST3 parameters 0 to 1."""
    settings = []
    for pid, (name, low, high, _, value) in PARAMETERS.items():
        if fmt == "LV2":
            settings.append("%s=%r" % (pid, value))
        else:
            settings.append("%s=%r" % (name, (value - low) / (high - low)))
    return settings


def check_ardour(args):
    fmt = args.format
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    home, env = ardour_environment(work, os.path.abspath(args.lv2_folder))
    plugin = args.lv2_uri
    if fmt == "VST3":
        index_vst3(home, args.vst3_bundle, env, work)
        plugin = "ZM Spatial Reverb"

    session = os.path.join(work, "session")
    exports = os.path.join(work, "exports")
    lua = ["ardour7-lua", os.path.join(ARDOUR_FILES, "zm_session.lua")]
    run_ardour_step(lua + ["create", session, fmt, plugin, exports] + host_settings(fmt),
                    os.path.join(work, "ardour-create.log"), env,
                    clean=lambda: shutil.rmtree(session, ignore_errors=True))
    run_ardour_step(lua + ["dry", session, fmt, plugin, exports], os.path.join(work, "ardour-dry.log"), env)

    source = read_wav(os.path.join(exports, "input.wav"))
    expected_source = test_signal(len(source))
    for channel in (0, 1):
        if not np.array_equal(source[:, channel], expected_source):
            raise HostFailure("Ardour fed the plug-in something other than the test signal: %s"
                              % first_difference(source[:, [channel]], expected_source[:, None]))

    renders = []
    for name in ("render", "restored"):
        run_ardour_step(lua + ["reload", session, fmt, plugin, exports, name],
                        os.path.join(work, "ardour-%s.log" % name), env)
        renders.append(read_wav(os.path.join(exports, name + ".wav")))
    if np.array_equal(renders[0], source):
        raise HostFailure("the plug-in did not process: Ardour's render equals its input")

    reference = os.path.join(work, "zm_host.wav")
    command = [args.zm_host, "render", os.path.join(exports, "input.wav"), reference, "--tail", "0"]
    for pid, (_, _, _, _, value) in PARAMETERS.items():
        command += ["--set", "%s=%r" % (pid, value)]
    run_host(command, os.path.join(work, "zm_host.log"), dict(os.environ, HOME=home), 300)
    difference = first_difference(renders[0], read_wav(reference))
    if difference:
        raise HostFailure("Ardour's %s render of its reloaded session differs from zm_host's: %s"
                          % (fmt, difference))
    difference = first_difference(read_wav(os.path.join(exports, "created.wav")), renders[0])
    if difference:
        raise HostFailure("the %s export of the new session, its settings made through Ardour's controls, differs "
                          "from the export after a reload: %s" % (fmt, difference))
    difference = first_difference(renders[1], renders[0])
    if difference:
        raise HostFailure("the %s render after Ardour saved and reloaded its session again differs: %s"
                          % (fmt, difference))
    print("Ardour %s: the new session's export equals the reloaded session's, which renders what zm_host "
          "renders, bit for bit, twice" % fmt)


ANNOUNCEMENT = re.compile(r'patch:property <[^>]*:(\w+)> ;\s*patch:value "([^"]+)"\^\^xsd:float')


def announced_values(log_path):
    with open(log_path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    # Only what the plug-in sent to the host counts, the last value of each.
    values = {}
    for block in text.split("## ")[1:]:
        if block.startswith("Plugin => UI"):
            for pid, value in ANNOUNCEMENT.findall(block):
                values[pid] = float(value)
    return values


def wait_for_announcements(jalv, log_path, expected, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        values = announced_values(log_path)
        if all(pid in values and abs(values[pid] - v) < 1e-4 for pid, v in expected.items()):
            return values
        if jalv.process.poll() is not None:
            break
        time.sleep(0.2)
    raise HostFailure("jalv was not told every parameter's value\nexpected %s\nannounced %s\n%s"
                      % (expected, announced_values(log_path), jalv.log_text()))


def start_virtual_display(work):
    """An X server of its own for jalv's window (Xvfb), on the first free
    display number from one derived from this process, so that tests running
    at the same time do not meet."""
    first = 100 + os.getpid() % 400
    for number in range(first, first + 50):
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        xvfb = HostProcess(["Xvfb", ":%d" % number, "-nolisten", "tcp", "-screen", "0", "640x480x24"],
                           os.path.join(work, "xvfb-%d.log" % number), dict(os.environ))
        end = time.monotonic() + 20
        while time.monotonic() < end and xvfb.process.poll() is None:
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                return ":%d" % number, xvfb
            time.sleep(0.1)
        xvfb.stop()
    raise HostFailure("no virtual display could be started")


def check_jalv(args):
    states = sorted(glob.glob(os.path.join(os.path.abspath(args.ardour_work), "session", "plugins",
                                           "*", "state*", "state.ttl")), key=os.path.getmtime)
    if not states:
        raise HostFailure("no plug-in state saved by Ardour below " + args.ardour_work)
    state = os.path.dirname(states[-1])
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    server = "zm_hosts_%d" % os.getpid()
    display, xvfb = start_virtual_display(work)
    env = dict(os.environ, HOME=work, JACK_DEFAULT_SERVER=server, DISPLAY=display,
               LV2_PATH=os.path.abspath(args.lv2_folder) + ":/usr/lib/lv2")
    jackd = HostProcess(["jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", str(RATE),
                         "-p", "1024"], os.path.join(work, "jackd.log"), env)
    try:
        ready = subprocess.run(["jack_wait", "-s", server, "-w", "-t", "30"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        if ready.returncode != 0 or jackd.process.poll() is not None:
            raise HostFailure("jackd did not start\n%s\n%s"
                              % (ready.stdout.decode("utf-8", "replace"), jackd.log_text()))
        cases = [("instantiation", [args.lv2_uri],
                  {pid: p[3] for pid, p in PARAMETERS.items()}),
                 ("state restore", ["-l", state],
                  {pid: p[4] for pid, p in PARAMETERS.items()})]
        for name, tail, expected in cases:
            log_path = os.path.join(work, "jalv-%s.log" % name.replace(" ", "-"))
            # Line-buffered, so that its log can be read while it runs.
            jalv = HostProcess(["stdbuf", "-oL", "jalv.gtk3", "-g", "-d",
                                "--jack-name", "zm_" + name.split()[0]] + tail, log_path, env)
            try:
                wait_for_announcements(jalv, log_path, expected, 30)
            finally:
                jalv.stop()
            print("jalv after %s: every parameter announced with its value" % name)
    finally:
        jackd.stop()
        xvfb.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="host", required=True)
    ardour = sub.add_parser("ardour")
    ardour.add_argument("format", choices=["LV2", "VST3"])
    ardour.add_argument("--work", required=True)
    ardour.add_argument("--zm-host", required=True)
    ardour.add_argument("--lv2-folder", required=True)
    ardour.add_argument("--lv2-uri", required=True)
    ardour.add_argument("--vst3-bundle", required=True)
    jalv = sub.add_parser("jalv")
    jalv.add_argument("--work", required=True)
    jalv.add_argument("--lv2-folder", required=True)
    jalv.add_argument("--lv2-uri", required=True)
    jalv.add_argument("--ardour-work", required=True)
    args = parser.parse_args()
    try:
        if args.host == "ardour":
            check_ardour(args)
        else:
            check_jalv(args)
    except HostFailure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
