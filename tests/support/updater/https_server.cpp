/*
 * Makes a self-signed certificate with the openssl tool, listens on a free loopback port and
 * answers each request by looking its path up in a table of routes. Short answers are written at
 * once and the connection closed; endless and trickled ones go to Feed, where a timer owned by the
 * socket sends the body bit by bit. Request counts and delivery records are kept by path, so they
 * outlast the connections they describe. The threaded variant builds the same server inside its
 * own thread and passes calls to it through that thread's event loop, blocking the caller
 * meanwhile.
 */
#include "support/updater/https_server.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSslSocket>
#include <QTimer>

HttpsServer::HttpsServer() = default;

// The connections are the listening server's children, which go after this object's maps: what they would
// tell on their way out must not reach the maps.
HttpsServer::~HttpsServer() {
  for (QSslSocket* socket : server_.findChildren<QSslSocket*>()) socket->disconnect(this);
}

bool HttpsServer::Start() {
  if (!folder_.isValid()) return false;
  const QString key_path = folder_.filePath(QStringLiteral("key.pem"));
  const QString certificate_path = folder_.filePath(QStringLiteral("certificate.pem"));
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key_path,
                 QStringLiteral("-out"), certificate_path, QStringLiteral("-days"), QStringLiteral("2"),
                 QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                 QStringLiteral("subjectAltName=IP:127.0.0.1")});
  // A tool that cannot be started fails here too, as the wait then returns false.
  if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) return false;
  QFile key_file(key_path);
  QFile certificate_file(certificate_path);
  if (!key_file.open(QIODevice::ReadOnly) || !certificate_file.open(QIODevice::ReadOnly)) return false;
  key_ = QSslKey(&key_file, QSsl::Rsa);
  certificate_ = QSslCertificate(&certificate_file);
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(certificate_);
  configuration.setPrivateKey(key_);
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_.setSslConfiguration(configuration);
  // QSslServer queues a connection once its handshake is done, so OnConnection gets sockets that
  // are already encrypted.
  connect(&server_, &QTcpServer::pendingConnectionAvailable, this, &HttpsServer::OnConnection);
  // Port 0 lets the system choose a free one, so Url is meaningful only after this succeeds.
  return server_.listen(QHostAddress::LocalHost, 0);
}

QString HttpsServer::Url(const QString& path) const {
  return QStringLiteral("https://127.0.0.1:%1%2").arg(Port()).arg(path);
}

void HttpsServer::OnConnection() {
  while (server_.hasPendingConnections()) {
    auto* socket = static_cast<QSslSocket*>(server_.nextPendingConnection());
    // A request may arrive in several reads, so the bytes gather in a buffer that lives as long as
    // the connection and is freed when it disconnects.
    auto* request = new QByteArray;
    connect(socket, &QSslSocket::disconnected, socket, [socket, request] {
      delete request;
      socket->deleteLater();
    });
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
      request->append(socket->readAll());
      if (!request->contains("\r\n\r\n")) return;
      // "GET /a HTTP/1.1" splits into three words, the second being the path "/a"; a line without
      // a space gives an empty path.
      const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
      const QString path = words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
      request->clear();
      // Counted before the route is looked up, so requests that end in a 404 or a stall count as
      // well.
      ++requests_[path];
      const auto found = routes_.constFind(path);
      if (found == routes_.constEnd()) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
      }
      // The order of these checks ranks the options: a stall wins over a redirect, and a redirect
      // over an endless or trickled body.
      if (found->stall) return;
      if (!found->redirect.isEmpty()) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + found->redirect +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
      }
      if (found->endless || found->trickle_ms > 0) {
        Feed(socket, path, *found);
        return;
      }
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    QByteArray::number(found->body.size()) + "\r\nConnection: close\r\n\r\n" + found->body);
      // Qt sends what is still waiting to be written before it closes the connection.
      socket->disconnectFromHost();
    });
  }
}

void HttpsServer::Feed(QSslSocket* socket, const QString& path, const Route& route) {
  // Starts the path's record afresh, so it tells of this connection and not of an earlier one.
  delivered_[path] = {};
  socket->write(route.endless
                    ? QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                 "Connection: close\r\n\r\n")
                    : "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n");
  auto* timer = new QTimer(socket);
  QByteArray piece;
  // Whole copies are added until the size is reached, then the excess is cut: a 3-byte body is
  // repeated 21846 times, 65538 bytes, and cut to 65536.
  if (route.endless) {
    while (piece.size() < kEndlessPiece) piece += route.body.isEmpty() ? QByteArray("x") : route.body;
    piece.truncate(kEndlessPiece);
  }
  // The receiver is the server, unlike the timer's connection below, so the destructor's
  // disconnect removes this one before the maps go.
  connect(socket, &QSslSocket::disconnected, this, [this, path] { delivered_[path].closed = true; });
  // The body is captured by value because `route` refers into the map, where a later Serve may
  // replace it between ticks.
  connect(timer, &QTimer::timeout, socket,
          [this, socket, timer, path, piece, body = route.body, endless = route.endless] {
            Delivery& delivery = delivered_[path];
            if (socket->state() != QAbstractSocket::ConnectedState) {
              timer->stop();
              return;
            }
            if (endless) {
              // Only what the client takes: nothing piles up while it does not read.
              if (socket->encryptedBytesToWrite() > 0 || socket->bytesToWrite() > 0) return;
              socket->write(piece);
              delivery.sent += piece.size();
            } else if (delivery.sent < body.size()) {
              // The count sent is also the index of the next byte: a 3-byte body takes three
              // ticks, and the fourth closes the connection.
              socket->write(body.mid(delivery.sent, 1));
              ++delivery.sent;
            } else {
              timer->stop();
              socket->disconnectFromHost();
            }
          });
  timer->start(route.endless ? kEndlessTickMs : route.trickle_ms);
}

// ---- HttpsServerThread ----

HttpsServerThread::HttpsServerThread() {
  QSemaphore started;
  thread_ = QThread::create([this, &started] {
    // Created inside the thread so that the server, its sockets and their timers belong to it and
    // get their events from the loop below.
    HttpsServer server;
    if (server.Start()) {
      server_ = &server;
      port_ = server.Port();
      certificate_ = server.Certificate().toPem();
    }
    // Released on failure too, or the constructor would wait forever; the fields set above are
    // ready once it returns.
    started.release();
    if (!server_) return;
    QEventLoop loop;
    loop.exec();
    server_ = nullptr;
  });
  thread_->start();
  started.acquire();
}

HttpsServerThread::~HttpsServerThread() {
  // Quitting ends the event loop, and the wait lets the server be destroyed on its own thread
  // before the thread object is deleted.
  thread_->quit();
  thread_->wait();
  delete thread_;
}

QString HttpsServerThread::Url(const QString& path) const {
  return QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(path);
}

void HttpsServerThread::OnServerThread(const std::function<void()>& work) {
  // Blocking keeps the caller's captured references valid while the work runs, but a call from the
  // server's own thread would deadlock. Without a server nothing runs, and Requests returns 0.
  if (server_) QMetaObject::invokeMethod(server_, work, Qt::BlockingQueuedConnection);
}

void HttpsServerThread::Serve(const QString& path, HttpsServer::Route route) {
  OnServerThread([&] { server_->Serve(path, route); });
}

int HttpsServerThread::Requests(const QString& path) {
  int count = 0;
  OnServerThread([&] { count = server_->Requests(path); });
  return count;
}

HttpsServer::Delivery HttpsServerThread::Delivered(const QString& path) {
  HttpsServer::Delivery delivery;
  OnServerThread([&] { delivery = server_->Delivered(path); });
  return delivery;
}
