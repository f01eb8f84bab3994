"""tabvell demo: grows as the library does."""

import tabvell

print(tabvell.__doc__.splitlines()[0])
