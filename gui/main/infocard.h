// The info card's layout apart from any window.
#ifndef BV_INFOCARD_H
#define BV_INFOCARD_H

#include <wx/gdicmn.h>

// The card's rectangle for a right press at press (virtual coordinates)
// in the visible area view, for a picture pictureHeight high above text
// textHeight high: centred on the press, pushed left and up to stay in
// view, starting at the view's left or top edge and cut to the view when
// the view is smaller than the card.
wxRect InfoCardRect(const wxPoint& press, const wxRect& view, int pictureHeight, int textHeight);

#endif
