#include "krz/account/acctcli.h"
