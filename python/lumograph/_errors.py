"""The exceptions of lumograph: one class per kind of failure."""


class Error(Exception):
    """A module or the host failed.

    ``code`` is the module's result code (0 when the host itself refused),
    ``alerts`` the texts of the alerts the module showed during the run
    (answered with their default button, as nobody was there to answer them).
    """

    def __init__(self, message, code=0, alerts=()):
        super().__init__(message)
        self.message = message
        self.code = code
        self.alerts = list(alerts)


class Cancelled(Error):
    """The module was cancelled: by its dialog, by itself, or by the script."""


class ScriptStopped(Cancelled):
    """The script stopped the run: a dialog waited for a step it did not
    give, or a step found nothing to act on."""


class BadInput(Error, ValueError):
    """The image, a setting or a file is not what the module or host takes:
    an unknown setting, a value out of range, an unreadable file."""


class OutOfMemory(Error, MemoryError):
    """The module ran out of memory."""


class ModuleNotFound(Error, LookupError):
    """No module of that name and kind is installed."""
