# Maven metadata for the jars, laid out as Debian's Java libraries lay theirs (maven-repo-helper):
#   /usr/share/maven-repo/<group path>/<artifact>/<version>/<artifact>-<version>.pom and .jar
#   /usr/share/maven-repo/<group path>/<artifact>/debian/<artifact>-debian.pom and .jar
# each .jar a relative link to the jar in /usr/share/java, so that Maven finds them with Debian's
# repository as its local one (mvn -s /etc/maven/settings-debian.xml, or --offline with
# -Dmaven.repo.local=/usr/share/maven-repo). The artifactId is the jar's name, the version the
# project's (project() in the top CMakeLists.txt); the groupId is set here, once.
set(NEMBREL_MAVEN_GROUP_ID org.nembrel CACHE INTERNAL "The groupId of the project's jars")
set(NEMBREL_MAVEN_POM_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/pom.xml.in)

# nembrel_maven_artifact(JAR_TARGET COMPONENT PACKAGE NAME DESCRIPTION)
function(nembrel_maven_artifact jar_target component package name description)
  get_target_property(jar_file ${jar_target} JAR_FILE)
  get_filename_component(jar_name ${jar_file} NAME)
  string(REGEX REPLACE "-${PROJECT_VERSION}\\.jar$" "" artifact "${jar_name}")
  if(artifact STREQUAL jar_name)
    message(FATAL_ERROR "${jar_target}: the jar ${jar_name} is not named <artifact>-${PROJECT_VERSION}.jar")
  endif()
  string(REPLACE "." "/" group_path ${NEMBREL_MAVEN_GROUP_ID})
  set(repo ${CMAKE_INSTALL_DATADIR}/maven-repo/${group_path}/${artifact})
  # An artifact named as its group's last part (org.nembrel:nembrel, as com.google.guava:guava)
  # repeats that name in its path, which lintian notes; the package's overrides say why.
  string(REGEX REPLACE ".*\\." "" group_last ${NEMBREL_MAVEN_GROUP_ID})
  if(artifact STREQUAL group_last)
    file(APPEND ${CMAKE_CURRENT_BINARY_DIR}/overrides/${package}
      "# Maven's layout, <group path>/<artifactId>: ${NEMBREL_MAVEN_GROUP_ID}:${artifact}.\n"
      "${package}: repeated-path-segment ${artifact} [usr/${repo}/]\n")
  endif()
  set(maven_group ${NEMBREL_MAVEN_GROUP_ID})
  set(maven_artifact ${artifact})
  set(maven_package ${package})
  set(maven_name ${name})
  set(maven_description ${description})
  foreach(maven_version ${PROJECT_VERSION} debian)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/maven-repo/${artifact}/${maven_version})
    configure_file(${NEMBREL_MAVEN_POM_TEMPLATE} ${dir}/${artifact}-${maven_version}.pom @ONLY)
    # The link as it lies in the package: from the version's folder to /usr/share/java.
    file(RELATIVE_PATH to_java /${repo}/${maven_version} /${CMAKE_INSTALL_DATADIR}/java)
    file(CREATE_LINK ${to_java}/${jar_name} ${dir}/${artifact}-${maven_version}.jar SYMBOLIC)
    install(FILES ${dir}/${artifact}-${maven_version}.pom ${dir}/${artifact}-${maven_version}.jar
      DESTINATION ${repo}/${maven_version} COMPONENT ${component})
  endforeach()
endfunction()
