"""What the measuring scripts share: the release programs, a scratch environment, and the
arguments every script takes."""
import argparse
import os
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def arguments(doc, runs):
    """--build FOLDER (the release build, made when missing) and --runs N."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--runs", type=int, default=runs)
    return parser.parse_args()


def programs(folder):
    """zvk and zvk-sim of a release build in `folder`, configured when missing and always
    brought up to date, so a measurement never times yesterday's program."""
    if not os.path.exists(os.path.join(folder, "build.ninja")):
        subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DZVK_BUILD_TESTS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "--target", "zvk", "zvk-sim"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(folder, "src/cli/zvk"), os.path.join(folder, "sim/zvk-sim")


def scratch_environment(prefix):
    """A home of its own (no saved settings, no secret service) and the passwords the
    simulators and zvk use; the folder and the environment."""
    home = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, ZVK_SIM_PASSWORD="bench",
               ZVK_PASSWORD="bench")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return home, env
