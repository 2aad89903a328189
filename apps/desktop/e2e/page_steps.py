"""Small steps on the editor's page shared by the end-to-end tests: finding
elements by their test ids, reading and waiting for their text."""

from harness import E2EError, wait_until

# A start in the C locale, whatever the machine running the tests prefers.
C_LOCALE = {"LANGUAGE": None, "LANG": "C.UTF-8", "LC_ALL": None, "LC_MESSAGES": None}


def by_id(testid, extra=""):
    return f'[data-testid="{testid}"]{extra}'


def text_of(s, css):
    """The trimmed text of the first element matching css, or None."""
    return s.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;", css)


def wait_text(s, css, expected, timeout=10):
    try:
        wait_until(lambda: text_of(s, css) == expected, timeout, f"{css} to read {expected!r}")
    except E2EError as e:
        raise E2EError(f"{e}; it reads {text_of(s, css)!r}") from None


def shown(s, css):
    return s.execute("return document.querySelector(arguments[0]) !== null;", css)
