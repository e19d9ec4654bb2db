#pragma once
// What the plain and the tunnelled transport do alike with their QTcpSocket.

#include <QTcpSocket>

#include <cstddef>

namespace vexa::platform::qt {

// Small writes go out at once; the kernel keeps only a little (socket_send_buffer_bytes).
void tune_connected_socket(QTcpSocket& socket);

// Bytes written to the kernel that the peer has not acknowledged yet (0 where unknown).
std::size_t kernel_unacked_bytes(const QTcpSocket& socket);

// Lets the socket send what is pending and close; it deletes itself once closed, or after
// linger_ms when the peer reads nothing more. The caller must have dropped its connections.
void linger_and_close(QTcpSocket* socket, int linger_ms);

}  // namespace vexa::platform::qt
