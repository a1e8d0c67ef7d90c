#pragma once
// Key codes as the whole program uses them: GLFW 2 codes. Printable keys are
// their upper-case ASCII code; the special keys follow; mouse button n is
// MouseButton0 + n; the mouse axes x, y and wheel are 0, 1 and 2.

namespace KeyCodes {

enum : int {
    KeySpace = ' ',  // the first printable key
    KeyA = 'A',      // .. KeyZ: the letters, upper case
    KeyZ = 'Z',
    KeyLastPrintable = '~',
    KeySpecial = 256,
    KeyEsc = 257,
    KeyF1 = 258,  // .. F25 = 282
    KeyUp = 283,
    KeyDown = 284,
    KeyLeft = 285,
    KeyRight = 286,
    KeyLShift = 287,
    KeyRShift = 288,
    KeyLCtrl = 289,
    KeyRCtrl = 290,
    KeyLAlt = 291,
    KeyRAlt = 292,
    KeyTab = 293,
    KeyEnter = 294,
    KeyBackspace = 295,
    KeyInsert = 296,
    KeyDel = 297,
    KeyPageUp = 298,
    KeyPageDown = 299,
    KeyHome = 300,
    KeyEnd = 301,
    KeyKP0 = 302,  // .. KP9 = 311
    KeyKPDivide = 312,
    KeyKPMultiply = 313,
    KeyKPSubtract = 314,
    KeyKPAdd = 315,
    KeyKPDecimal = 316,
    KeyKPEqual = 317,
    KeyKPEnter = 318,
    KeyKPNumLock = 319,
    KeyCapsLock = 320,
    KeyScrollLock = 321,
    KeyPause = 322,
    KeyLSuper = 323,
    KeyRSuper = 324,
    KeyMenu = 325,
    MouseButton0 = 350,  // .. button 7 = 357
    MouseX = 0,
    MouseY = 1,
    MouseWheel = 2,
    KeyCount = 400,  // every code above lies below this: the size of a table of keys
};

}  // namespace KeyCodes
