// The precompiled header shared by the test programs is built with this file.
