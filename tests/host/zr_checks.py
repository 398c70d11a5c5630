"""What the Python tests of the terminal host share: running zr (its path is the first argument
of the test) and collecting the checks that failed, reported at the end."""
import subprocess
import sys

ZR = sys.argv[1]
failures = []


def check(what, condition, detail=""):
    if not condition:
        failures.append(f"{what}: {detail}")


def run(args, text=None, cwd=None, timeout=300):
    return subprocess.run([ZR, *args], input=text, capture_output=True, text=True, timeout=timeout, cwd=cwd)


def finish():
    """Reports the failed checks; exits with status 1 when there were any."""
    if failures:
        print("\n".join(failures))
        print(f"0 passed, {len(failures)} failed")
        sys.exit(1)
    print("1 passed, 0 failed")
