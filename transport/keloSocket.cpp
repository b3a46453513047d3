// The shared library is the transport code linked whole; its exported
// interface is chosen by keloSocket.map.
