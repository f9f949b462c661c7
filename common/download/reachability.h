// Whether an address's server answers at all, told apart from a server that answers slowly.
#pragma once

#include <wx/string.h>

// True when a connection to url's host and port (http or https, TLS included) is made within
// timeoutSeconds. No request is sent. A refused connection, an unknown name or no answer in time is
// false, as is any other scheme.
bool ServerAnswers(const wxString& url, long timeoutSeconds);
