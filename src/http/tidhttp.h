#pragma once

// The program's own HTTP/1.1 client behind IdHTTP1.
class TIdHTTP {};
