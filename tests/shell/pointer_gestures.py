"""Pointer gestures as a person makes them, for the program checks: the press, each move and the
release reach the X server as separate XTest events through xdotool, so a button sees the pointer
leave (or come back) before it is let go."""
import subprocess
import time


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def centre(box):
    """The desktop centre of an (x, y, width, height) box."""
    return (box[0] + box[2] // 2, box[1] + box[3] // 2)


def drag(points, button=1, pause=0.1):
    """Presses `button` at the first desktop point, moves through the others and lets go at the
    last; `pause` seconds between steps, so the program handles each before the next."""
    (x, y), rest = points[0], points[1:]
    xdotool("mousemove", int(x), int(y))
    time.sleep(pause)
    xdotool("mousedown", button)
    for x, y in rest:
        time.sleep(pause)
        xdotool("mousemove", int(x), int(y))
    time.sleep(pause)
    xdotool("mouseup", button)
    time.sleep(pause)


def slide(start, end, button=1, steps=3):
    """A press at `start` dragged in `steps` moves to `end` and released there."""
    (x0, y0), (x1, y1) = start, end
    drag([start] + [(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps) for i in range(1, steps + 1)], button)


QUESTION = "You sure boo?"


def confirmation_shown(frame):
    from program_windows_check import shown_nodes

    return bool(shown_nodes(frame, "label", lambda n: n == QUESTION))


def slide_from_yes(frame, release_on, outside, before=None):
    """Presses "Yes" of the confirmation shown in the window's accessible frame and lets go on
    `release_on`: "Yes" (after a small move on it), "No", or "outside" at the desktop point
    `outside`, off the popup; `before()`, given, runs once it shows. False when no confirmation
    with both buttons shows."""
    from program_windows_check import shown_nodes, wait_for

    def buttons():
        found = {n.name: b for n, b in shown_nodes(frame, "label", lambda n: n in ("Yes", "No"))}
        return found if len(found) == 2 and confirmation_shown(frame) else None

    found = wait_for(buttons, 5)
    if not found:
        return False
    if before:
        before()
    yes = centre(found["Yes"])
    end = {"Yes": (yes[0] + 6, yes[1] + 4), "No": centre(found["No"])}.get(release_on, outside)
    slide(yes, end)
    return True


def slide_through_confirmation(frame, opener, release_on, outside, failures, before=None):
    """Clicks the opener's box, then presses "Yes" and lets go on `release_on` (see slide_from_yes).
    A release on a button closes the confirmation; one outside leaves it open, and Escape then
    closes it. Failures are noted; False when no confirmation showed."""
    from program_windows_check import click_centre, press_key, wait_for

    click_centre(opener)
    if not slide_from_yes(frame, release_on, outside, before):
        failures.append("the opener at %r shows no \"%s\" with \"Yes\" and \"No\"" % (opener, QUESTION))
        return False
    if release_on == "outside":
        time.sleep(0.3)
        if not confirmation_shown(frame):
            failures.append("a press on \"Yes\" let go outside closed the confirmation")
        press_key(0xff1b)
    if not wait_for(lambda: not confirmation_shown(frame), 5):
        failures.append("the confirmation stays open after a press on \"Yes\" let go %s" % (
            "outside and Escape" if release_on == "outside" else "on \"%s\"" % release_on))
    time.sleep(0.3)
    return True
