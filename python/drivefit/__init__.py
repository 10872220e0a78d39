from . import errors
from ._core import level_search, angle_search, level_search_multi, angle_search_multi, level_search_polish, reset_polish_streams
