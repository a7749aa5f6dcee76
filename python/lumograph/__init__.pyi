from os import PathLike
from typing import Any, Callable, Iterable, Literal, Mapping, Optional, Sequence, Tuple, TypeVar, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

ModeName = Literal["grey", "rgb", "rgba", "indexed", "bitmap", "cmyk", "lab", "multichannel", "duotone", "hsl", "hsb"]
Progress = Optional[Callable[[int, int], Any]]
Colour = Tuple[int, int, int]
Script = Union[str, Sequence[str], None]
PathType = Union[str, PathLike[str]]

class Error(Exception):
    message: str
    code: int
    alerts: list[str]
    def __init__(self, message: str, code: int = ..., alerts: Iterable[str] = ...) -> None: ...

class Cancelled(Error): ...
class ScriptStopped(Cancelled): ...
class BadInput(Error, ValueError): ...
class OutOfMemory(Error, MemoryError): ...
class ModuleNotFound(Error, LookupError): ...

class Image:
    pixels: npt.NDArray[np.uint8]
    mode: str
    palette: Optional[npt.NDArray[np.uint8]]
    transparent_index: Optional[int]
    resolution: Tuple[float, float]
    resources: dict[str, list[bytes]]
    channels: list[Tuple[str, npt.NDArray[np.uint8]]]
    module: str
    alerts: list[str]
    def __init__(self, pixels: npt.ArrayLike, mode: Optional[ModeName] = ..., palette: Optional[npt.ArrayLike] = ...,
                 resolution: Tuple[float, float] = ..., resources: Optional[Mapping[str, list[bytes]]] = ...,
                 channels: Iterable[Tuple[str, npt.NDArray[np.uint8]]] = ...,
                 transparent_index: Optional[int] = ...) -> None: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def shape(self) -> Tuple[int, ...]: ...
    def __array__(self, dtype: Any = ...) -> npt.NDArray[Any]: ...
    def to_rgb(self) -> npt.NDArray[np.uint8]: ...

_I = TypeVar("_I")

def modules(kind: Optional[Literal["filter", "format", "acquire", "export", "parser"]] = ...) -> list[dict[str, Any]]: ...
def settings(name: str) -> list[dict[str, Any]]: ...
def reset(name: str) -> bool: ...
@overload
def filter(image: Image, name: str, *, rect: Optional[Sequence[int]] = ..., mask: Optional[npt.ArrayLike] = ...,
           mode: Optional[ModeName] = ..., keep_mode: bool = ..., script: Script = ...,
           interpolation: Optional[Literal["nearest", "bilinear", "bicubic"]] = ..., seed: Optional[int] = ...,
           fg: Optional[Colour] = ..., bg: Optional[Colour] = ..., progress: Progress = ...,
           settings: Optional[Mapping[str, Union[int, float, str, bool]]] = ...,
           **fields: Union[int, float, str, bool]) -> Image: ...
@overload
def filter(image: npt.ArrayLike, name: str, *, rect: Optional[Sequence[int]] = ..., mask: Optional[npt.ArrayLike] = ...,
           mode: Optional[ModeName] = ..., keep_mode: bool = ..., script: Script = ...,
           interpolation: Optional[Literal["nearest", "bilinear", "bicubic"]] = ..., seed: Optional[int] = ...,
           fg: Optional[Colour] = ..., bg: Optional[Colour] = ..., progress: Progress = ...,
           settings: Optional[Mapping[str, Union[int, float, str, bool]]] = ...,
           **fields: Union[int, float, str, bool]) -> npt.NDArray[np.uint8]: ...
def open(path: PathType, format: Optional[str] = ..., *, page: int = ..., auto_orient: bool = ..., script: Script = ...,
         progress: Progress = ...) -> Image: ...
def save(image: Any, path: PathType, format: Optional[str] = ..., *, jpeg_quality: int = ...,
         mode: Optional[ModeName] = ..., colors: int = ..., dither: bool = ...,
         compression: Literal["lzw", "deflate", "packbits", "jpeg", "none"] = ..., script: Script = ...,
         progress: Progress = ...) -> list[str]: ...
def acquire(name: str, script: Script = ..., *, seed: Optional[int] = ..., progress: Progress = ...) -> Image: ...
def export(name: str, image: Any, script: Script = ..., *, doc_name: Optional[str] = ..., seed: Optional[int] = ...,
           progress: Progress = ...) -> None: ...
def parse(path: PathType, dpi: float = ..., format: Literal["array", "svg", "pdf", "png"] = ...,
          out: Optional[PathType] = ..., *, module: str = ..., progress: Progress = ...) -> Any: ...
